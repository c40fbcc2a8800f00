# The demo's tests run the built talpex-demo, and build the demo's world in
# their own process from its library.
target_link_libraries(${TALPEX_INTEGRATION_TESTS} PRIVATE talpex_demo)
target_compile_definitions(${TALPEX_INTEGRATION_TESTS} PRIVATE TALPEX_DEMO_PROGRAM="$<TARGET_FILE:talpex-demo>")
add_dependencies(${TALPEX_INTEGRATION_TESTS} talpex-demo)

# The desktop program the demo runs in its test: the real one once its target
# exists (runner/, wherever it is added), else a shell stand-in; and the
# libraries of the build it loads, which the test copies beside it for
# another user. Decided when the whole project has been read.
function(talpex_demo_test_program tests)
  if(TARGET Talpex)
    target_compile_definitions(${tests} PRIVATE TALPEX_DESKTOP_PROGRAM="$<TARGET_FILE:Talpex>"
                               TALPEX_DESKTOP_LIBRARIES="$<TARGET_FILE:app>:$<TARGET_FILE:talpex_engine>")
    add_dependencies(${tests} Talpex)
  else()
    target_compile_definitions(${tests} PRIVATE TALPEX_DESKTOP_PROGRAM="" TALPEX_DESKTOP_LIBRARIES="")
  endif()
endfunction()
# (A deferred call reads its arguments when it runs; EVAL fixes the name now.)
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL talpex_demo_test_program ${TALPEX_INTEGRATION_TESTS})")
