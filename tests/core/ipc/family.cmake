# The service starter's direct launch runs copies of the built programs.
target_compile_definitions(${TALPEX_INTEGRATION_TESTS} PRIVATE
  TALPEX_SVC_HOST_BIN="$<TARGET_FILE:svc_host>"
  TALPEX_FAKE_WORKER_BIN="$<TARGET_FILE:talpex-fake-worker>")
add_dependencies(${TALPEX_INTEGRATION_TESTS} svc_host talpex-fake-worker)
