# Rules shared by the build settings that hold public keys.

# talpex_public_key_problem(<key> <out-var>)
# Checks one Ed25519 public key as the engine decodes it: 43 characters of
# unpadded base64url that decode to exactly 32 bytes. The last character
# carries two bits beyond the key, which the decoder wants zero, so it must
# be one of A E I M Q U Y c g k o s w 0 4 8. Sets <out-var> to what is wrong
# (a phrase to follow the key's name), or to "" when the key is good.
function(talpex_public_key_problem key out)
  set(problem "")
  string(LENGTH "${key}" keyLength)
  if(NOT keyLength EQUAL 43 OR NOT key MATCHES "^[A-Za-z0-9_-]+$")
    set(problem "is not 43 characters of unpadded base64url")
  elseif(NOT key MATCHES "[AEIMQUYcgkosw048]$")
    set(problem "does not decode to 32 bytes (its last character must be one of A E I M Q U Y c g k o s w 0 4 8)")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# talpex_setting_entries(<list> <out-var>)
# The entries of a ";"-separated setting as the engine reads them: blanks
# around each entry dropped, empty entries left out.
function(talpex_setting_entries list out)
  set(entries "")
  foreach(entry IN LISTS list)
    string(STRIP "${entry}" entry)
    if(NOT entry STREQUAL "")
      list(APPEND entries "${entry}")
    endif()
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()
