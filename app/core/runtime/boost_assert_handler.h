#pragma once

#include <string_view>

// Where a failed Boost assertion goes in a build with assertions on (Debug,
// the sanitizer pass, the fuzz build): the engine compiles Boost with
// BOOST_ENABLE_ASSERT_DEBUG_HANDLER, so BOOST_ASSERT calls the
// boost::assertion_failed of boost_assert_handler.cpp, which prints the
// assertion and aborts, as assert() does, except for the few assertions of
// the Boost we build on that are themselves known to be wrong. Builds with
// NDEBUG compile Boost's assertions out as before.
namespace talpex::boost_assert_handler {

// Whether a failed assertion, named by its expression, the function it is in
// (BOOST_CURRENT_FUNCTION) and its file, is one of those known wrong ones.
bool isKnownWrong(std::string_view expr, std::string_view function, std::string_view file);

}  // namespace talpex::boost_assert_handler

namespace boost {

// Declared here too: boost/assert.hpp declares them only where assertions
// are on, and the handler is defined in every build.
void assertion_failed(const char* expr, const char* function, const char* file, long line);
void assertion_failed_msg(const char* expr, const char* msg, const char* function, const char* file, long line);

}  // namespace boost
