# Script mode: fails when the engine is not free of Qt, that is when
#   - a source under ROOT/<each of DIRS>, outside ROOT/<each of EXCLUDE>,
#     includes a Qt header, or
#   - LINKS (the engine's link libraries, separated by "|") names a Qt
#     target (Qt6::Core, Qt::Quick) or a Qt library file (libQt6Core.so).
set(hits "")
foreach(d ${DIRS})
  file(GLOB_RECURSE files ${ROOT}/${d}/*.h ${ROOT}/${d}/*.cpp ${ROOT}/${d}/*.hpp)
  foreach(x ${EXCLUDE})
    list(FILTER files EXCLUDE REGEX "^${ROOT}/${x}/")
  endforeach()
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Z][A-Za-z0-9_]*|Qt[A-Za-z0-9_]*/[^>\"]*)[>\"]")
    if(lines)
      list(APPEND hits "${f}: ${lines}")
    endif()
  endforeach()
endforeach()

string(REPLACE "|" ";" links "${LINKS}")
foreach(l ${links})
  if(l MATCHES "^Qt6?::" OR l MATCHES "[^A-Za-z0-9_]Qt6?::" OR l MATCHES "^(-l)?Qt6[A-Z]" OR l MATCHES "/libQt6[A-Z]")
    list(APPEND hits "link library ${l}")
  endif()
endforeach()

if(hits)
  string(REPLACE ";" "\n" text "${hits}")
  message(FATAL_ERROR "Qt in the engine (it includes and links no Qt):\n${text}")
endif()
