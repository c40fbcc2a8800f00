# The tool tests run the built talpex-config program.
add_dependencies(${TALPEX_UNIT_TESTS} talpex-config)
target_compile_definitions(${TALPEX_UNIT_TESTS} PRIVATE TALPEX_CONFIG_TOOL="$<TARGET_FILE:talpex-config>")
