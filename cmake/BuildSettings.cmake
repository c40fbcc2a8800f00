# Values the product is built with. Components never read these directly in
# tests: they take hosts, keys and paths as constructor arguments.
set(TALPEX_APP_NAME "Talpex" CACHE STRING "Product name")
set(TALPEX_BUILD_NUMBER "1" CACHE STRING "Build number shown after the version")
# Key of the HMAC that turns the system's machine id into the device id the
# backend sees. Not a secret: it only keeps the raw id off the wire.
set(TALPEX_DEVICE_ID_KEY "talpex-device-id-v1" CACHE STRING "Application key of the derived device id")

# Edge layer. The shipped values are supplied at release time; these defaults
# are neutral placeholders (reserved domain, documentation addresses) so that a
# development build never dials anybody's real servers.
set(TALPEX_API_HOST "api.talpex.example" CACHE STRING "Backend API host")
set(TALPEX_EDGE_FRONT_HOST_1 "relay1.talpex.example" CACHE STRING "TLS name of the first relay")
set(TALPEX_EDGE_FRONT_HOST_2 "relay2.talpex.example" CACHE STRING "TLS name of the second relay")
set(TALPEX_BOOTSTRAP_CDN_IPS "192.0.2.10;192.0.2.11;198.51.100.10;198.51.100.11"
    CACHE STRING "The four CDN anycast IPv4 addresses of the built-in channel list")
set(TALPEX_JUMP_RELAY_IP_1 "203.0.113.10" CACHE STRING "IPv4 address of the first relay")
set(TALPEX_JUMP_RELAY_IP_2 "203.0.113.11" CACHE STRING "IPv4 address of the second relay")
# Signed edge list: key table as "kid=base64url-public-key" entries separated by
# ";" (empty by default: no signed list is accepted until the real key is set),
# and the three hosts that serve the list.
set(TALPEX_OOB_KEY_TABLE "" CACHE STRING "Signing keys of the signed edge list")
# A mistyped key would silently disable the signed list: refuse it here.
include(${CMAKE_CURRENT_LIST_DIR}/OobKeyTable.cmake)
talpex_oob_key_table_problem("${TALPEX_OOB_KEY_TABLE}" _talpex_oob_problem)
if(_talpex_oob_problem)
  message(FATAL_ERROR "TALPEX_OOB_KEY_TABLE: ${_talpex_oob_problem}")
endif()
set(TALPEX_OOB_MIRROR_HOST_1 "mirror1.talpex.example" CACHE STRING "First CDN mirror of the signed edge list")
set(TALPEX_OOB_MIRROR_HOST_2 "mirror2.talpex.example" CACHE STRING "Second CDN mirror of the signed edge list")
set(TALPEX_OOB_RAW_FILE_HOST "raw.talpex.example" CACHE STRING "Raw-file host of the signed edge list")

# Release signing keys of update installers: base64url Ed25519 public keys
# separated by ";" (empty by default: a development build installs nothing).
set(TALPEX_UPDATE_SIGNING_KEYS "" CACHE STRING "Public keys that sign update installers")
# A mistyped key would silently refuse every update: refuse it here.
include(${CMAKE_CURRENT_LIST_DIR}/UpdateSigningKeys.cmake)
talpex_update_signing_keys_problem("${TALPEX_UPDATE_SIGNING_KEYS}" _talpex_update_keys_problem)
if(_talpex_update_keys_problem)
  message(FATAL_ERROR "TALPEX_UPDATE_SIGNING_KEYS: ${_talpex_update_keys_problem}")
endif()

list(LENGTH TALPEX_BOOTSTRAP_CDN_IPS _talpex_cdn_ip_count)
if(NOT _talpex_cdn_ip_count EQUAL 4)
  message(FATAL_ERROR "TALPEX_BOOTSTRAP_CDN_IPS must hold exactly four IPv4 addresses")
endif()
# The built-in channel list must always hold its four channels: check the
# addresses here rather than fail at start.
foreach(_ip ${TALPEX_BOOTSTRAP_CDN_IPS} ${TALPEX_JUMP_RELAY_IP_1} ${TALPEX_JUMP_RELAY_IP_2})
  if(NOT _ip MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "not an IPv4 address in the edge settings: ${_ip}")
  endif()
  foreach(_octet ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    if(_octet GREATER 255 OR _octet MATCHES "^0[0-9]")
      message(FATAL_ERROR "not an IPv4 address in the edge settings: ${_ip}")
    endif()
  endforeach()
endforeach()
list(GET TALPEX_BOOTSTRAP_CDN_IPS 0 TALPEX_BOOTSTRAP_CDN_IP_1)
list(GET TALPEX_BOOTSTRAP_CDN_IPS 1 TALPEX_BOOTSTRAP_CDN_IP_2)
list(GET TALPEX_BOOTSTRAP_CDN_IPS 2 TALPEX_BOOTSTRAP_CDN_IP_3)
list(GET TALPEX_BOOTSTRAP_CDN_IPS 3 TALPEX_BOOTSTRAP_CDN_IP_4)

# The product web site: every page (sign-up, pricing, terms) is this address
# followed by the page's path. A placeholder until the release sets it.
set(TALPEX_SITE_URL "https://www.talpex.example" CACHE STRING "Base address of the product web site")

set(TALPEX_CONNECTIVITY_CHECK_URL "https://www.gstatic.com/generate_204" CACHE STRING
    "HTTPS address answering 204, probed by the core's observatory and the outbound probe")

# Where the release installs the assets that are not compiled in (the core's
# rule data: <dir>/assets/rules/geosite.dat and geoip.dat).
set(TALPEX_INSTALL_ASSET_DIR "/usr/share/talpex" CACHE STRING "Install folder holding assets/ (rule data)")

# The install tree's folder of the service host and the worker
# (cmake/Install.cmake), and the way to it from the desktop program's own
# folder: where the program launches svc_host itself when no system bus
# starts the service.
set(TALPEX_DAEMON_DIR ${CMAKE_INSTALL_LIBEXECDIR}/talpex)
file(RELATIVE_PATH TALPEX_DAEMON_DIR_FROM_PROGRAM /${CMAKE_INSTALL_BINDIR} /${TALPEX_DAEMON_DIR})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/app/core/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/build_settings.h @ONLY)
