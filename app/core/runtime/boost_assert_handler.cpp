#include "app/core/runtime/boost_assert_handler.h"

#include <cstdio>
#include <cstdlib>

#include <boost/assert.hpp>
#include <boost/version.hpp>

namespace talpex::boost_assert_handler {

namespace {

struct KnownWrong {
  std::string_view fileSuffix;
  std::string_view function;  // a part of the function's name
  std::string_view expr;
};

// Boost.Beast's chunked-body parser asserts at least five bytes when it is
// called again after the last chunk's size line, but without a CRLF left
// over from an earlier chunk three ("0\r\n") or four are possible: a reply
// split by TCP there, or cut off there. The code after the assertion asks
// for more bytes, as it should. Upstream corrected the assertion alone
// (boostorg/beast pull request 2861, in Boost 1.86).
static_assert(BOOST_VERSION < 108600, "Boost 1.86 corrected the chunk parser's assertion: drop it from kKnownWrong");
constexpr KnownWrong kKnownWrong[] = {
    {"boost/beast/http/impl/basic_parser.ipp", "parse_chunk_header", "n >= 5"},
};

}  // namespace

bool isKnownWrong(std::string_view expr, std::string_view function, std::string_view file) {
  for (const auto& known : kKnownWrong) {
    if (expr == known.expr && file.ends_with(known.fileSuffix) &&
        function.find(known.function) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace talpex::boost_assert_handler

namespace boost {

void assertion_failed(const char* expr, const char* function, const char* file, long line) {
  if (talpex::boost_assert_handler::isKnownWrong(expr, function, file)) return;
  std::fprintf(stderr, "%s:%ld: %s: Assertion '%s' failed.\n", file, line, function, expr);
  std::abort();
}

void assertion_failed_msg(const char* expr, const char* msg, const char* function, const char* file, long line) {
  if (talpex::boost_assert_handler::isKnownWrong(expr, function, file)) return;
  std::fprintf(stderr, "%s:%ld: %s: Assertion '%s' failed: %s.\n", file, line, function, expr, msg);
  std::abort();
}

}  // namespace boost
