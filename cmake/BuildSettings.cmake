# Values the product is built with. Components never read these directly in
# tests: they take hosts, keys and paths as constructor arguments.
set(TALPEX_APP_NAME "Talpex" CACHE STRING "Product name")
set(TALPEX_BUILD_NUMBER "1" CACHE STRING "Build number shown after the version")
# Key of the HMAC that turns the system's machine id into the device id the
# backend sees. Not a secret: it only keeps the raw id off the wire.
set(TALPEX_DEVICE_ID_KEY "talpex-device-id-v1" CACHE STRING "Application key of the derived device id")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/app/core/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/build_settings.h @ONLY)
