# The service starter's direct launch runs copies of the built programs.
target_compile_definitions(itest_core_ipc PRIVATE
  TALPEX_SVC_HOST_BIN="$<TARGET_FILE:svc_host>"
  TALPEX_FAKE_WORKER_BIN="$<TARGET_FILE:talpex-fake-worker>")
add_dependencies(itest_core_ipc svc_host talpex-fake-worker)
