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
# The install tree and the package of this build (install_tree_uitest.cpp).
if(TARGET ${TALPEX_UI_TESTS})
  add_dependencies(${TALPEX_UI_TESTS} svc_host TalpexService talpex_icon talpex_desktop_entry)
  target_compile_definitions(${TALPEX_UI_TESTS} PRIVATE
    TALPEX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TALPEX_PRIVATE_LIBDIR="${TALPEX_PRIVATE_LIBDIR}"
    TALPEX_ENGINE_TYPE="$<TARGET_PROPERTY:talpex_engine,TYPE>"
    TALPEX_CMAKE="${CMAKE_COMMAND}"
    TALPEX_CPACK="${CMAKE_CPACK_COMMAND}")
endif()
