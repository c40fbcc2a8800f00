# Values the product is built with. Components never read these directly in
# tests: they take hosts, keys and paths as constructor arguments.
set(TALPEX_APP_NAME "Talpex" CACHE STRING "Product name")
set(TALPEX_BUILD_NUMBER "1" CACHE STRING "Build number shown after the version")

set(TALPEX_CONNECTIVITY_CHECK_URL "https://www.gstatic.com/generate_204" CACHE STRING
    "HTTPS address answering 204, probed by the core's observatory and the outbound probe")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/app/core/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/build_settings.h @ONLY)
