# Script-mode test of the configure-time check of TALPEX_UPDATE_SIGNING_KEYS.
include(${SOURCE_DIR}/cmake/UpdateSigningKeys.cmake)

set(key "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqo")  # 43 characters
set(other "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo")

function(expect_good list)
  talpex_update_signing_keys_problem("${list}" problem)
  if(problem)
    message(SEND_ERROR "refused a good list \"${list}\": ${problem}")
  endif()
endfunction()

function(expect_bad list)
  talpex_update_signing_keys_problem("${list}" problem)
  if(NOT problem)
    message(SEND_ERROR "accepted a bad list \"${list}\"")
  endif()
endfunction()

expect_good("")
expect_good("${key}")
expect_good("  ${key} ; ;${other};")
expect_bad("${key}=")                        # padded
expect_bad("${key}A")                        # 44 characters
expect_bad("MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhq")   # 42 characters
expect_bad("MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhq+")  # not base64url
expect_bad("MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqp")  # bits beyond the 32 bytes
expect_bad("p3-2026-01=${key}")              # an edge-list table entry
expect_bad("${key};oops")                    # a second, broken key

# The build itself refuses such a list: a configure of the project stops at
# the check (before any dependency is looked for) and names the setting.
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/update_signing_keys_configure")
file(REMOVE_RECURSE "${scratch}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${scratch} "-DTALPEX_UPDATE_SIGNING_KEYS=${key};oops"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${scratch}")
if(result EQUAL 0)
  message(SEND_ERROR "a configure with a malformed key list succeeded")
elseif(NOT output MATCHES "TALPEX_UPDATE_SIGNING_KEYS: key oops is not 43 characters")
  message(SEND_ERROR "the configure failed for another reason:\n${output}")
endif()
