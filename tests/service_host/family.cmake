# The service host's tests run copies of the built programs in temp folders.
target_compile_definitions(${TALPEX_INTEGRATION_TESTS} PRIVATE
  TALPEX_SVC_HOST_BIN="$<TARGET_FILE:svc_host>"
  TALPEX_FAKE_WORKER_BIN="$<TARGET_FILE:talpex-fake-worker>")
add_dependencies(${TALPEX_INTEGRATION_TESTS} svc_host talpex-fake-worker)
target_link_libraries(${TALPEX_INTEGRATION_TESTS} PRIVATE svc_host_parts)
target_link_libraries(${TALPEX_UNIT_TESTS} PRIVATE svc_host_parts)
# The handed-socket test runs the real worker too.
target_compile_definitions(${TALPEX_INTEGRATION_TESTS} PRIVATE TALPEX_WORKER_BIN="$<TARGET_FILE:TalpexService>")
add_dependencies(${TALPEX_INTEGRATION_TESTS} TalpexService)
