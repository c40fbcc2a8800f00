# talpex_oob_key_table_problem(<table> <out-var>)
# Checks the signed edge list's key table as the engine reads it: entries
# "kid=key" separated by ";", blanks around the parts ignored, empty parts
# allowed. Each entry needs a key id "p3-YYYY-MM" and a public key of 43
# unpadded base64url characters (32 bytes, KeySettings.cmake). Sets <out-var>
# to what is wrong, or to "" when the table is good (an empty table is: no
# signed list is accepted).
include(${CMAKE_CURRENT_LIST_DIR}/KeySettings.cmake)

function(talpex_oob_key_table_problem table out)
  set(problem "")
  talpex_setting_entries("${table}" entries)
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([^=]*)=(.*)$")
      set(problem "entry without \"=\": ${entry}")
      break()
    endif()
    string(STRIP "${CMAKE_MATCH_1}" kid)
    string(STRIP "${CMAKE_MATCH_2}" key)
    if(NOT kid MATCHES "^p3-[0-9][0-9][0-9][0-9]-[0-9][0-9]$")
      set(problem "key id is not of the form p3-YYYY-MM: ${kid}")
      break()
    endif()
    talpex_public_key_problem("${key}" keyProblem)
    if(keyProblem)
      set(problem "key of ${kid} ${keyProblem}")
      break()
    endif()
  endforeach()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
