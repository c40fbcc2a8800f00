# The demo's tests run the built talpex-demo, and build the demo's world in
# their own process from its library.
target_link_libraries(${TALPEX_INTEGRATION_TESTS} PRIVATE talpex_demo)
target_compile_definitions(${TALPEX_INTEGRATION_TESTS} PRIVATE TALPEX_DEMO_PROGRAM="$<TARGET_FILE:talpex-demo>")
add_dependencies(${TALPEX_INTEGRATION_TESTS} talpex-demo)

# The desktop program the demo runs in its test: the real one once its target
# exists (runner/, wherever it is added), else a shell stand-in. Decided when
# the whole project has been read.
function(talpex_demo_test_program tests)
  if(TARGET Talpex)
    target_compile_definitions(${tests} PRIVATE TALPEX_DESKTOP_PROGRAM="$<TARGET_FILE:Talpex>")
    add_dependencies(${tests} Talpex)
  else()
    target_compile_definitions(${tests} PRIVATE TALPEX_DESKTOP_PROGRAM="")
  endif()
endfunction()
# (A deferred call reads its arguments when it runs; EVAL fixes the name now.)
cmake_language(EVAL CODE
  "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL talpex_demo_test_program ${TALPEX_INTEGRATION_TESTS})")
