/*
 * Collects one unary gRPC answer and turns it into the message bytes or an error. Fields and data
 * are fed in as they arrive, each checked against its bound before being stored, and message() is
 * to be called once the stream has ended, as the status may come in the trailers. It trusts the
 * body only under status 0.
 */
#include "app/features/vpn/core/xray_grpc_reply.h"

#include <charconv>
#include <cstdint>

#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {
constexpr std::size_t kPrefixBytes = 5;  // compressed flag, u32 length
}  // namespace

XrayGrpcException::XrayGrpcException(int code, std::string message)
    : Error(message, "XrayGrpcException(grpc-status " + std::to_string(code) + ": " + message + ")"), _code(code) {}

void XrayGrpcReply::takeField(std::string_view name, std::string_view value) {
  // Names and values of fields that are not kept count too, so the bound covers the whole header
  // and trailer volume.
  _fieldBytes += name.size() + value.size();
  if (_fieldBytes > maxFieldBytes) throw RangeError("reply headers above 64 KiB");
  if (name == "grpc-status") {
    _status.assign(value);
    _hasStatus = true;
  } else if (name == "grpc-message") {
    _statusMessage = percentDecode(utf_text::decodeLenient(value));
    _hasStatusMessage = true;
  }
}

void XrayGrpcReply::takeData(std::string_view bytes) {
  // _body never exceeds the bound, so this subtraction cannot wrap, whereas adding the two sizes
  // could.
  if (bytes.size() > maxBodyBytes - _body.size()) throw RangeError("reply body above 16 MiB");
  _body.append(bytes);
}

std::string XrayGrpcReply::message() const {
  if (_hasStatus && _status == "0") {
    if (_body.size() < kPrefixBytes) return {};
    if (_body[0] != 0) throw XrayGrpcException(-1, "compressed response not supported");
    // The step through unsigned char stops sign extension: a byte 0xFF must become 255, not
    // 0xFFFFFFFF.
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(_body[i])); };
    // Big-endian length: bytes 0, 0, 1, 44 give 256 + 44 = 300.
    const std::uint32_t length = b(1) << 24 | b(2) << 16 | b(3) << 8 | b(4);
    if (length > _body.size() - kPrefixBytes) throw RangeError("reply message runs past the end of the body");
    return _body.substr(kPrefixBytes, length);
  }
  int code = -1;
  if (_hasStatus) {
    int parsed = 0;
    const auto [end, err] = std::from_chars(_status.data(), _status.data() + _status.size(), parsed);
    // The whole text must be a number: "14" gives 14, while "14x" or an overflowing value leaves
    // -1.
    if (err == std::errc() && end == _status.data() + _status.size()) code = parsed;
  }
  throw XrayGrpcException(code, _hasStatusMessage ? _statusMessage : "no grpc-status");
}

std::string XrayGrpcReply::frame(std::string_view message) {
  std::string out(kPrefixBytes, '\0');
  const auto n = static_cast<std::uint32_t>(message.size());
  out[1] = static_cast<char>(n >> 24);
  out[2] = static_cast<char>(n >> 16);
  out[3] = static_cast<char>(n >> 8);
  out[4] = static_cast<char>(n);
  out.append(message);
  return out;
}

std::string XrayGrpcReply::percentDecode(std::string_view in) {
  auto hex = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Bytes are gathered first and decoded at the end, because one character can span several
  // escapes, as in "%C3%A9".
  std::string bytes;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      bytes += in[i];
      continue;
    }
    if (i + 2 >= in.size()) throw FormatError("Truncated percent escape in grpc-message");
    const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
    if (hi < 0 || lo < 0) throw FormatError("Invalid percent escape in grpc-message");
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return utf_text::decodeLenient(bytes);
}

}  // namespace talpex
