// Failed Boost assertions: every one aborts with its text, but the known
// wrong ones of the Boost we build on, which are let through.
#include <gtest/gtest.h>

#include <boost/assert.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "app/core/runtime/boost_assert_handler.h"

namespace boost_assert_handler_test {

using namespace talpex;

constexpr const char* kChunkParser = "/usr/include/boost/beast/http/impl/basic_parser.ipp";
constexpr const char* kChunkFunction =
    "void boost::beast::http::basic_parser<false>::parse_chunk_header(const char *&, std::size_t, "
    "boost::beast::error_code &) [isRequest = false]";

TEST(BoostAssertHandler, OnlyTheChunkParsersAssertionIsKnownWrong) {
  struct Case {
    const char* what;
    const char* expr;
    const char* function;
    const char* file;
    bool known;
  };
  const Case cases[] = {
      {"the chunk parser's", "n >= 5", kChunkFunction, kChunkParser, true},
      {"from another include folder", "n >= 5", kChunkFunction, "/opt/boost/beast/http/impl/basic_parser.ipp", true},
      {"its neighbour", "n >= 3", kChunkFunction, kChunkParser, false},
      {"in another function", "n >= 5", "void boost::beast::http::basic_parser<false>::parse_fields()", kChunkParser,
       false},
      {"in another file", "n >= 5", kChunkFunction, "/usr/include/boost/beast/http/impl/serializer.hpp", false},
      {"in a file of the same name", "n >= 5", kChunkFunction, "/src/basic_parser.ipp", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boost_assert_handler::isKnownWrong(c.expr, c.function, c.file), c.known) << c.what;
  }
}

TEST(BoostAssertHandlerDeathTest, EveryOtherAssertionPrintsAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The known one returns to the code after it.
  boost::assertion_failed("n >= 5", kChunkFunction, kChunkParser, 702);
  EXPECT_DEATH(boost::assertion_failed("n >= 3", kChunkFunction, kChunkParser, 714),
               "basic_parser\\.ipp:714: .*parse_chunk_header.*: Assertion 'n >= 3' failed\\.");
  EXPECT_DEATH(boost::assertion_failed_msg("x", "too small", "int f()", "a.cpp", 9),
               "a\\.cpp:9: int f\\(\\): Assertion 'x' failed: too small\\.");
}

// Boost's own assertions reach the handler wherever assertions are on (the
// sanitizer pass, Debug builds, the fuzz build). A build without them has
// no such case, rather than one that always skips.
#ifndef NDEBUG
TEST(BoostAssertHandlerDeathTest, BoostsAssertionsStayLiveWhereAssertionsAreOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Another assertion of the chunk parser's own file: a head asked for before it was read.
  EXPECT_DEATH(
      {
        boost::beast::http::response_parser<boost::beast::http::empty_body> parser;
        (void)parser.keep_alive();
      },
      "basic_parser\\.ipp:[0-9]+: .*keep_alive.*: Assertion 'is_header_done\\(\\)' failed\\.");
}
#endif

}  // namespace boost_assert_handler_test
