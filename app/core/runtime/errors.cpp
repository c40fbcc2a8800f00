/*
 * Each error type adds its prefix and passes message and full text to one protected constructor,
 * which also captures the stack. The helpers turn caught exceptions and durations into text.
 */
#include "app/core/runtime/errors.h"

#include <fmt/format.h>

namespace talpex {

// The message is copied, not moved, because the second argument reads it too and the order of
// evaluating arguments is unspecified.
Error::Error(std::string message) : Error(message, "Exception: " + message) {}

// Every public constructor comes here directly, so two frames up (this one,
// then the constructor of the error's own type) is the code that made it.
// Out of line so that the count holds.
__attribute__((noinline)) Error::Error(std::string message, std::string text)
    : _message(std::move(message)), _text(std::move(text)), _frames(StackFrames::capture(2)) {}

StateError::StateError(std::string message) : Error(message, "Bad state: " + message) {}

FormatError::FormatError(std::string message) : Error(message, "FormatException: " + message) {}

TypeError::TypeError(std::string message) : Error(message, "TypeError: " + message) {}

RangeError::RangeError(std::string message) : Error(message, "RangeError: " + message) {}

static std::string timeoutText(const std::string& message, const std::optional<std::chrono::milliseconds>& limit) {
  if (!limit) return "TimeoutException: " + message;
  // A limit of 12000 ms gives "TimeoutException after 0:00:12.000000: " and then the message.
  return "TimeoutException after " + errors::formatDuration(*limit) + ": " + message;
}

TimeoutError::TimeoutError(std::string message, std::optional<std::chrono::milliseconds> limit)
    : Error(message, timeoutText(message, limit)), _limit(limit) {}

SocketError::SocketError(std::string message) : Error(message, "SocketException: " + message) {}

TlsError::TlsError(std::string message) : Error(message, "HandshakeException: " + message) {}

CancelledError::CancelledError(std::string message) : Error(message, "Cancelled: " + message) {}

namespace errors {

std::string describe(const std::exception& error) {
  if (auto* own = dynamic_cast<const Error*>(&error)) return own->text();
  return error.what();
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return "";
  // An exception_ptr gives no direct access to its object, so it is rethrown to be inspected;
  // something not derived from std::exception gets a fixed text.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe(e);
  } catch (...) {
    return "unknown error";
  }
}

std::string formatDuration(std::chrono::microseconds d) {
  const bool negative = d.count() < 0;
  // Split as a magnitude, or each part would carry its own sign: -1500000 gives "-0:00:01.500000".
  // Hours are not wrapped into days, so 25 hours print as "25:00:00.000000".
  const auto total = negative ? -d.count() : d.count();
  const auto us = total % 1000000;
  const auto s = (total / 1000000) % 60;
  const auto m = (total / 60000000) % 60;
  const auto h = total / 3600000000LL;
  return fmt::format("{}{}:{:02}:{:02}.{:06}", negative ? "-" : "", h, m, s, us);
}

}  // namespace errors
}  // namespace talpex
