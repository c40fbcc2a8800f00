# Unity builds: a target's sources compiled a batch at a time as one file, so
# the headers are parsed and the Asio templates instantiated once per batch
# instead of once per file. Sources are unity-safe (file-local names in a
# namespace of their own file); one that cannot be sets
# SKIP_UNITY_BUILD_INCLUSION with the reason beside it.
option(TALPEX_UNITY "Compile the libraries and the test families in unity batches" ON)
set(TALPEX_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")

function(talpex_unity target)
  if(NOT TALPEX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TALPEX_UNITY_BATCH_SIZE})
  # g++ reports its own coroutine frames as subobjects without linkage once
  # the coroutine's .cpp is included by another file (a frame holding a
  # lambda or a type of an unnamed namespace). A frame is local to its
  # function, so there is nothing to share between files; the report only
  # ever fires in a unity batch, never for a file compiled alone.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
