# The stand-in worker's tests run the built program (copied into temp folders).
target_compile_definitions(itest_worker PRIVATE TALPEX_WORKER_BIN="$<TARGET_FILE:TalpexService>")
add_dependencies(itest_worker TalpexService)
target_link_libraries(test_worker PRIVATE worker_parts)
