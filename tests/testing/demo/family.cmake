# The demo's tests run the built talpex-demo with a stand-in program.
target_compile_definitions(itest_testing_demo PRIVATE TALPEX_DEMO_PROGRAM="$<TARGET_FILE:talpex-demo>")
add_dependencies(itest_testing_demo talpex-demo)
