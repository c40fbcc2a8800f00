#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/runtime/errors.h"

namespace talpex {

// A gRPC error status of the core (code -1: no status, or an unusable reply).
// Its text form is "XrayGrpcException(grpc-status <code>: <message>)".
class XrayGrpcException : public Error {
 public:
  XrayGrpcException(int code, std::string message);
  int code() const noexcept { return _code; }

 private:
  int _code;
};

// What the core answered on one unary call's stream: its header and trailer
// fields and its DATA bytes, as the HTTP/2 session hands them over, read
// into the reply message or the call's status. Holds no socket, so it reads
// any bytes the same way.
class XrayGrpcReply {
 public:
  // Bounds of one reply (the worker frame's bound for the body).
  static constexpr std::size_t maxBodyBytes = 16u << 20;
  static constexpr std::size_t maxFieldBytes = 64u << 10;

  // One header or trailer field. RangeError once names and values pass
  // maxFieldBytes; FormatError for a grpc-message with a broken escape.
  void takeField(std::string_view name, std::string_view value);
  // DATA bytes; RangeError past maxBodyBytes.
  void takeData(std::string_view bytes);

  // The first length-prefixed message of a reply with grpc-status 0 (empty
  // when the body is shorter than a message prefix). Otherwise an
  // XrayGrpcException with the status and grpc-message; a compressed
  // message is one too; a length past the body is a RangeError.
  std::string message() const;

  // The length-prefixed, uncompressed form of one request message.
  static std::string frame(std::string_view message);
  // "a%20b" -> "a b"; "+" stays "+". FormatError on a malformed escape.
  static std::string percentDecode(std::string_view text);

 private:
  std::size_t _fieldBytes = 0;
  std::string _status;
  bool _hasStatus = false;
  std::string _statusMessage;
  bool _hasStatusMessage = false;
  std::string _body;
};

}  // namespace talpex
