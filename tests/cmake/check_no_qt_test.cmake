# Script-mode test of cmake/CheckNoQt.cmake, the build's check that the
# engine includes and links no Qt: it runs the check as the build does, over
# a small source tree of its own and given link libraries.
string(RANDOM LENGTH 12 _tag)
set(root "$ENV{TMPDIR}")
if(NOT root)
  set(root "/tmp")
endif()
set(root "${root}/talpex-check-no-qt-${_tag}")
file(REMOVE_RECURSE "${root}")
file(WRITE "${root}/core/clean.cpp" "#include <string>\n#include \"app/core/runtime/asio.h\"\n// #include <QObject> in a comment\n")
file(WRITE "${root}/ui/shell/shell.h" "#pragma once\n#include <vector>\n")
file(WRITE "${root}/ui/qt/adapter.h" "#pragma once\n#include <QObject>\n")
file(WRITE "${root}/ui/qml/plugin.cpp" "#include <QtQml/qqml.h>\n")

set(clean_links "Boost::headers|OpenSSL::SSL|fmt::fmt|Threads::Threads|PkgConfig::GIO|")

# Runs the check; `expect` is PASS or FAIL.
function(expect expect what dirs links)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} "-DDIRS=${dirs}" "-DEXCLUDE=ui/qt;ui/qml" "-DLINKS=${links}"
            -P ${SOURCE_DIR}/cmake/CheckNoQt.cmake
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    message(SEND_ERROR "${what}: refused\n${err}")
  elseif(expect STREQUAL "FAIL" AND rc EQUAL 0)
    message(SEND_ERROR "${what}: accepted")
  endif()
endfunction()

expect(PASS "the clean engine, Qt folders left out" "core;ui" "${clean_links}")
expect(PASS "no link libraries at all" "core;ui" "")
expect(FAIL "a Qt6 target among the link libraries" "core;ui" "${clean_links}Qt6::Core")
expect(FAIL "a Qt6 target in the middle" "core;ui" "Boost::headers|Qt6::Quick|fmt::fmt")
expect(FAIL "a versionless Qt target" "core;ui" "Qt::Gui")
expect(FAIL "a Qt target behind a link-only wrapper" "core;ui" "$<LINK_ONLY:Qt6::Widgets>")
expect(FAIL "a Qt library file" "core;ui" "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6")
expect(FAIL "a Qt library by flag" "core;ui" "-lQt6Network")
expect(PASS "a name that only contains Qt" "core;ui" "MyQt6Helpers::x|cute::Qt6")

file(WRITE "${root}/ui/shell/leak.cpp" "#include <QString>\n")
expect(FAIL "a Qt include on the engine side of app/ui" "core;ui" "${clean_links}")
file(REMOVE "${root}/ui/shell/leak.cpp")
file(WRITE "${root}/ui/frame/leak.h" "  #  include \"QtCore/qglobal.h\"\n")
expect(FAIL "a Qt module include" "core;ui" "${clean_links}")
file(REMOVE "${root}/ui/frame/leak.h")
expect(PASS "the tree clean again" "core;ui" "${clean_links}")

file(REMOVE_RECURSE "${root}")
