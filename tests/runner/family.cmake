# The desktop program's parts (runner_parts) for its ui tests, and the
# program itself for the cases that run it as a process.
if(TARGET ${TALPEX_UI_TESTS})
  target_link_libraries(${TALPEX_UI_TESTS} PRIVATE runner_parts)
  set_target_properties(${TALPEX_UI_TESTS} PROPERTIES AUTOMOC ON)
  add_dependencies(${TALPEX_UI_TESTS} Talpex)
  target_compile_definitions(${TALPEX_UI_TESTS} PRIVATE TALPEX_PROGRAM="$<TARGET_FILE:Talpex>")
endif()
if(TARGET ${TALPEX_UI_TESTS})
  target_sources(${TALPEX_UI_TESTS} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/runner/xvfb_display.cpp)
endif()
