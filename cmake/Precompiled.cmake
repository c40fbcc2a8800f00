# Precompiled headers. A unity batch of the engine spends a third to a half of
# its front end in the standard, Boost.Asio/Beast, JSON and fmt headers, and a
# batch of tests about a quarter of its whole compile time in those and the
# engine's most used headers; compiled once per target (or once for all the
# test families, tests/CMakeLists.txt), that share goes, where loading the
# set costs less than parsing it: g++ maps and reads its whole set into every
# batch, so it precompiles only for `app` and the test families (measured
# there), clang also for the engine (see app/CMakeLists.txt).
#
# The engine's and `app`'s sets hold outside headers only, so that the include
# floors (cmake/CheckFloors.cmake) and each file's own includes keep meaning
# something; TALPEX_PCH=OFF builds without any, to check that every file
# includes what it uses.
option(TALPEX_PCH "Precompiled headers for the engine, app and the test families" ON)

set(TALPEX_PCH_OUTSIDE_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <utility> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/experimental/awaitable_operators.hpp> <boost/asio/io_context.hpp>
  <boost/asio/ip/tcp.hpp> <boost/asio/ssl/context.hpp> <boost/asio/ssl/stream.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/use_awaitable.hpp>
  <boost/beast/http.hpp> <fmt/format.h> <nlohmann/json.hpp>)

# talpex_precompile(target [more headers...]): the outside set plus any given.
function(talpex_precompile target)
  if(TALPEX_PCH AND NOT TALPEX_FUZZ)
    target_precompile_headers(${target} PRIVATE ${TALPEX_PCH_OUTSIDE_HEADERS} ${ARGN})
  endif()
endfunction()

# talpex_reuse_pch(target host): the host's precompiled set for target. A
# target whose flags drift from its host's would silently parse the headers
# again; -Winvalid-pch (an error under TALPEX_WERROR) says so.
function(talpex_reuse_pch target host)
  if(TALPEX_PCH AND NOT TALPEX_FUZZ)
    target_precompile_headers(${target} REUSE_FROM ${host})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
  endif()
endfunction()
