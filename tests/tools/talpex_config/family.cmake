# The tool tests run the built talpex-config program.
add_dependencies(test_tools_talpex_config talpex-config)
target_compile_definitions(test_tools_talpex_config PRIVATE TALPEX_CONFIG_TOOL="$<TARGET_FILE:talpex-config>")
