# The service host's tests run copies of the built programs in temp folders.
target_compile_definitions(itest_service_host PRIVATE
  TALPEX_SVC_HOST_BIN="$<TARGET_FILE:svc_host>"
  TALPEX_FAKE_WORKER_BIN="$<TARGET_FILE:talpex-fake-worker>")
add_dependencies(itest_service_host svc_host talpex-fake-worker)
target_link_libraries(itest_service_host PRIVATE svc_host_parts)
target_link_libraries(test_service_host PRIVATE svc_host_parts)
