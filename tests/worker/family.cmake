# The stand-in worker's tests run the built program (copied into temp folders).
target_compile_definitions(${TALPEX_INTEGRATION_TESTS} PRIVATE TALPEX_WORKER_BIN="$<TARGET_FILE:TalpexService>")
add_dependencies(${TALPEX_INTEGRATION_TESTS} TalpexService)
target_link_libraries(${TALPEX_UNIT_TESTS} PRIVATE worker_parts)
