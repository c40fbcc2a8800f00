# The desktop program's parts (runner_parts) for its ui tests, and the
# program itself for the cases that run it as a process.
if(TARGET uitest_runner)
  target_link_libraries(uitest_runner PRIVATE runner_parts)
  set_target_properties(uitest_runner PROPERTIES AUTOMOC ON)
  add_dependencies(uitest_runner Talpex)
  target_compile_definitions(uitest_runner PRIVATE TALPEX_PROGRAM="$<TARGET_FILE:Talpex>")
endif()
if(TARGET uitest_runner)
  target_sources(uitest_runner PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/runner/xvfb_display.cpp)
endif()
