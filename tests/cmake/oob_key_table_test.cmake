# Script-mode test of the configure-time check of TALPEX_OOB_KEY_TABLE.
include(${SOURCE_DIR}/cmake/OobKeyTable.cmake)

set(key "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqo")  # 43 characters

function(expect_good table)
  talpex_oob_key_table_problem("${table}" problem)
  if(problem)
    message(SEND_ERROR "refused a good table \"${table}\": ${problem}")
  endif()
endfunction()

function(expect_bad table)
  talpex_oob_key_table_problem("${table}" problem)
  if(NOT problem)
    message(SEND_ERROR "accepted a bad table \"${table}\"")
  endif()
endfunction()

expect_good("")
expect_good("p3-2026-01=${key}")
expect_good("  p3-2026-01 = ${key} ; ;p3-2027-12=${key};")
expect_bad("p3-2026-01${key}")                # no "="
expect_bad("P3-2026-01=${key}")               # id in another case
expect_bad("p3-26-01=${key}")                 # short year
expect_bad("p3-2026-01=")                     # no key
expect_bad("p3-2026-01=${key}=")              # padded
expect_bad("p3-2026-01=${key}A")              # 44 characters
expect_bad("p3-2026-01=MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhq+")  # not base64url
expect_bad("p3-2026-01=${key};oops")          # a second, broken entry
expect_bad("p3-2026-01=MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqp")  # bits beyond the 32 bytes
