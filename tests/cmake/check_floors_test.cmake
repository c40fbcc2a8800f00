# Script-mode test of cmake/CheckFloors.cmake, the build's check that
# includes run down the floors: it runs the check as the build does, over a
# small tree, table and exception list of its own.
string(RANDOM LENGTH 12 _tag)
set(root "$ENV{TMPDIR}")
if(NOT root)
  set(root "/tmp")
endif()
set(root "${root}/talpex-check-floors-${_tag}")
file(REMOVE_RECURSE "${root}")

# ground <- low <- mid <- top; side beside low; tests/ over top, and only its
# ui files reach gui/.
file(WRITE "${root}/rooms.txt" "# a comment line\n"
           "src/ground/ :\n"
           "src/low/ : src/ground/\n"
           "src/side/ : src/ground/   # a comment after a row\n"
           "src/mid/inner/ : src/mid/   # before its folder's row: the longest folder wins\n"
           "src/mid/ : src/low/\n"
           "src/top/ : src/mid/ src/side/\n"
           "src/gui/ : src/top/\n"
           "tools/ : src/mid/**\n"
           "tests/*_uitest.cpp : src/gui/ tests/\n"
           "tests/ : src/top/\n")
file(WRITE "${root}/src/ground/clock.h" "#pragma once\n#include <string>\n")
file(WRITE "${root}/src/low/text.h" "#pragma once\n#include \"src/ground/clock.h\"\n")
file(WRITE "${root}/src/side/proxy.h" "#pragma once\n#include \"src/ground/clock.h\"\n")
file(WRITE "${root}/src/mid/service.cpp"
     "#include \"src/mid/service.h\"\n#include \"src/low/text.h\"\n#include \"build_settings.h\"\n"
     "// #include \"src/top/app.h\" in a comment\n")
file(WRITE "${root}/src/mid/service.h" "#pragma once\n#include <vector>\n")
file(WRITE "${root}/src/mid/inner/part.h" "#pragma once\n#include \"src/mid/service.h\"\n")
file(WRITE "${root}/src/top/app.cpp" "#include \"src/mid/service.h\"\n  #  include \"src/ground/clock.h\"\n#include \"src/side/proxy.h\"\n")
file(WRITE "${root}/src/gui/window.cpp" "#include \"src/top/app.cpp\"\n")
file(WRITE "${root}/tools/tool.cpp" "#include \"src/mid/inner/part.h\"\n#include \"src/mid/service.h\"\n")
file(WRITE "${root}/tests/top/app_test.cpp" "#include \"src/top/app.cpp\"\n#include \"src/low/text.h\"\n")
file(WRITE "${root}/tests/gui/window_uitest.cpp" "#include \"src/gui/window.cpp\"\n#include \"tests/top/fixture.h\"\n")
file(WRITE "${root}/tests/top/fixture.h" "#pragma once\n")
file(WRITE "${root}/none.txt" "")

# Runs the check with the root given as `check_root`, from the folder
# `check_from`; `expect` is PASS or FAIL, and a failure's text must hold `needle`.
set(check_root "${root}")
set(check_from "${root}")
function(expect expect what allow needle)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${check_root} "-DDIRS=src;tools;tests" -DROOMS=${root}/rooms.txt
            -DALLOW=${allow} -P ${SOURCE_DIR}/cmake/CheckFloors.cmake
    WORKING_DIRECTORY "${check_from}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    message(SEND_ERROR "${what}: refused\n${err}")
  elseif(expect STREQUAL "FAIL" AND rc EQUAL 0)
    message(SEND_ERROR "${what}: accepted")
  elseif(expect STREQUAL "FAIL" AND NOT err MATCHES "${needle}")
    message(SEND_ERROR "${what}: refused without \"${needle}\"\n${err}")
  endif()
endfunction()

expect(PASS "down the floors, through the rooms below, a folder's own row, files outside the tree" "${root}/none.txt" "")

file(WRITE "${root}/src/low/up.h" "#include \"src/mid/service.h\"\n")
expect(FAIL "an include that runs back up" "${root}/none.txt" "src/low/up.h -> src/mid/service.h: src/low/ may not include src/mid/")
file(WRITE "${root}/allow.txt" "# known\nsrc/low/up.h -> src/mid/service.h\n")
expect(PASS "the same include on the exception list" "${root}/allow.txt" "")
file(REMOVE "${root}/src/low/up.h")
expect(FAIL "an exception that no longer matches" "${root}/allow.txt" "src/low/up.h -> src/mid/service.h is no longer needed")

file(WRITE "${root}/src/low/beside.h" "#include \"src/side/proxy.h\"\n")
expect(FAIL "a room beside, not listed" "${root}/none.txt" "src/low/ may not include src/side/")
file(REMOVE "${root}/src/low/beside.h")

file(WRITE "${root}/tests/top/ui_fixture.h" "#include \"src/gui/window.cpp\"\n")
expect(FAIL "only the ui files reach the gui" "${root}/none.txt" "tests/top/ui_fixture.h -> src/gui/window.cpp: tests/ may not include src/gui/")
file(REMOVE "${root}/tests/top/ui_fixture.h")

file(WRITE "${root}/tools/wide.cpp" "#include \"src/side/proxy.h\"\n")
expect(FAIL "a room outside the ** folder" "${root}/none.txt" "tools/ may not include src/side/")
file(REMOVE "${root}/tools/wide.cpp")

file(WRITE "${root}/src/extra/new.cpp" "#include <string>\n")
expect(FAIL "a folder without a row" "${root}/none.txt" "src/extra/new.cpp: in no room")
file(REMOVE_RECURSE "${root}/src/extra")

file(APPEND "${root}/rooms.txt" "src/more/ : src/nowhere/\n")
expect(FAIL "a row that names a room without a row" "${root}/none.txt" "src/more/ may include src/nowhere/, which has no row")
file(WRITE "${root}/allow.txt" "src/low/text.h src/ground/clock.h\n")
file(READ "${root}/rooms.txt" rooms)
string(REPLACE "src/more/ : src/nowhere/\n" "" rooms "${rooms}")
file(WRITE "${root}/rooms.txt" "${rooms}")
expect(FAIL "an exception without its arrow" "${root}/allow.txt" "not \"<file> -> <included file>\"")
expect(PASS "the tree clean again" "${root}/none.txt" "")

# A root relative to the working folder, or ending in "/", finds what the
# plain absolute one finds: the include up, then its exception in use.
get_filename_component(root_name "${root}" NAME)
get_filename_component(root_parent "${root}" DIRECTORY)
file(WRITE "${root}/src/low/up.h" "#include \"src/mid/service.h\"\n")
file(WRITE "${root}/allow.txt" "src/low/up.h -> src/mid/service.h\n")
foreach(form "${root_name}|${root_parent}" ".|${root}" "../..|${root}/src/low" "../../${root_name}/|${root}/src"
             "${root}/|${root_parent}")
  string(REPLACE "|" ";" form "${form}")
  list(GET form 0 check_root)
  list(GET form 1 check_from)
  expect(FAIL "an include up, the root given as ${check_root}" "${root}/none.txt"
         "src/low/up.h -> src/mid/service.h: src/low/ may not include src/mid/")
  expect(PASS "its exception, the root given as ${check_root}" "${root}/allow.txt" "")
endforeach()

file(REMOVE_RECURSE "${root}")
