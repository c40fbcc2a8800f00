# talpex_update_signing_keys_problem(<list> <out-var>)
# Checks the release signing keys as the updater reads them: public keys
# separated by ";", blanks around them ignored, empty parts allowed. Sets
# <out-var> to what is wrong, or to "" when the list is good (an empty list
# is: no installer is accepted).
include(${CMAKE_CURRENT_LIST_DIR}/KeySettings.cmake)

function(talpex_update_signing_keys_problem list out)
  set(problem "")
  talpex_setting_entries("${list}" keys)
  foreach(key IN LISTS keys)
    talpex_public_key_problem("${key}" keyProblem)
    if(keyProblem)
      set(problem "key ${key} ${keyProblem}")
      break()
    endif()
  endforeach()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
