# The demo's tests run the built talpex-demo, and build the demo's world in
# their own process from its library.
target_link_libraries(itest_testing_demo PRIVATE talpex_demo)
target_compile_definitions(itest_testing_demo PRIVATE TALPEX_DEMO_PROGRAM="$<TARGET_FILE:talpex-demo>")
add_dependencies(itest_testing_demo talpex-demo)

# The desktop program the demo runs in its test: the real one once its target
# exists (runner/, wherever it is added), else a shell stand-in. Decided when
# the whole project has been read.
function(talpex_demo_test_program)
  if(TARGET Talpex)
    target_compile_definitions(itest_testing_demo PRIVATE TALPEX_DESKTOP_PROGRAM="$<TARGET_FILE:Talpex>")
    add_dependencies(itest_testing_demo Talpex)
  else()
    target_compile_definitions(itest_testing_demo PRIVATE TALPEX_DESKTOP_PROGRAM="")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL talpex_demo_test_program)
