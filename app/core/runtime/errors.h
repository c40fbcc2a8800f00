#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "app/core/runtime/stack_frames.h"

namespace talpex {

// Every failure of the application library is one of these. Callers log,
// show and classify failures by their text form, so the prefixes are fixed:
//   Error           "Exception: <message>"
//   StateError      "Bad state: <message>"
//   FormatError     "FormatException: <message>"
//   TypeError       "TypeError: <message>"
//   RangeError      "RangeError: <message>"
//   TimeoutError    "TimeoutException after <limit>: <message>" ("TimeoutException: <message>" without a limit)
//   SocketError     "SocketException: <message>"
//   TlsError        "HandshakeException: <message>"
//   CancelledError  "Cancelled: <message>"
// what() returns the text form. Each error keeps the stack it was made on
// (addresses only), for the log of errors nobody handled.
class Error : public std::exception {
 public:
  explicit Error(std::string message);
  ~Error() override = default;

  const std::string& message() const noexcept { return _message; }
  const std::string& text() const noexcept { return _text; }
  const char* what() const noexcept override { return _text.c_str(); }
  // Where the error was made: the code that constructed it, outermost last.
  const StackFrames& frames() const noexcept { return _frames; }

 protected:
  Error(std::string message, std::string text);

 private:
  std::string _message;
  std::string _text;
  StackFrames _frames;
};

class StateError : public Error {
 public:
  explicit StateError(std::string message);
};

class FormatError : public Error {
 public:
  explicit FormatError(std::string message);
};

// A value of the wrong kind, or a required value that is missing.
class TypeError : public Error {
 public:
  explicit TypeError(std::string message);
};

class RangeError : public Error {
 public:
  explicit RangeError(std::string message);
};

class TimeoutError : public Error {
 public:
  explicit TimeoutError(std::string message, std::optional<std::chrono::milliseconds> limit = std::nullopt);
  const std::optional<std::chrono::milliseconds>& limit() const noexcept { return _limit; }

 private:
  std::optional<std::chrono::milliseconds> _limit;
};

// Failures of a socket: refused, unreachable, reset, name not resolved.
class SocketError : public Error {
 public:
  explicit SocketError(std::string message);
};

// A TLS handshake that failed on the certificate or the protocol.
class TlsError : public Error {
 public:
  explicit TlsError(std::string message);
};

class CancelledError : public Error {
 public:
  explicit CancelledError(std::string message);
};

namespace errors {

// The text form of any exception: ours give text(), others what().
std::string describe(const std::exception_ptr& error);
std::string describe(const std::exception& error);

// Whether `error` holds an E (or a type derived from it); false for none.
template <typename E>
bool is(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// "0:00:12.000000": hours, minutes, seconds and microseconds of a duration.
std::string formatDuration(std::chrono::microseconds d);

}  // namespace errors
}  // namespace talpex
