/*
 * Writes and reads the small part of the protocol-buffer format used for control messages. The
 * writer appends to one buffer, while the reader consumes a view from the front, so decoded fields
 * stay valid only as long as the message they point into.
 */
#include "app/features/vpn/core/xray_pb.h"

#include "app/core/runtime/errors.h"

namespace talpex {

std::string_view PbField::message() const {
  if (!bytes) throw FormatError("field " + std::to_string(number) + ": expected a message, got a varint");
  return *bytes;
}

std::int64_t PbField::varint() const {
  if (!value) throw FormatError("field " + std::to_string(number) + ": expected a varint, got a message");
  return *value;
}

void Pb::varint(std::uint64_t value) {
  // Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes
  // AC 02.
  while (value >= 0x80) {
    _bytes += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  _bytes += static_cast<char>(value);
}

void Pb::string(std::uint64_t field, std::string_view text) {
  if (text.empty()) return;
  // The key joins field number and wire type: field 1 with type 2 gives 0A.
  varint(field << 3 | 2);
  varint(text.size());
  _bytes.append(text);
}

void Pb::boolean(std::uint64_t field, bool value) {
  if (!value) return;
  varint(field << 3);
  varint(1);
}

std::uint64_t Pb::Fields::_readVarint() {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (_rest.empty()) throw RangeError("varint runs past the end of the message");
    const auto b = static_cast<unsigned char>(_rest.front());
    _rest.remove_prefix(1);
    // The bound also keeps the shift defined, as shifting a 64-bit value by 64 or more is not.
    if (shift < 64) value |= static_cast<std::uint64_t>(b & 0x7F) << shift;  // groups beyond 64 bits add nothing
    if ((b & 0x80) == 0) return value;
  }
}

std::string_view Pb::Fields::_take(std::uint64_t n) {
  if (n > _rest.size()) {
    throw RangeError("length " + std::to_string(n) + " runs past the end of the message (" +
                     std::to_string(_rest.size()) + " bytes left)");
  }
  const auto out = _rest.substr(0, n);
  _rest.remove_prefix(n);
  return out;
}

std::optional<PbField> Pb::Fields::next() {
  while (!_rest.empty()) {
    const std::uint64_t key = _readVarint();
    PbField f;
    f.number = key >> 3;
    switch (key & 7) {
      case 0:
        f.value = static_cast<std::int64_t>(_readVarint());
        return f;
      case 2:
        f.bytes = _take(_readVarint());
        return f;
      case 1:
        // Skipped fields still go through _take, so a truncated one fails instead of being passed
        // over.
        _take(8);
        break;
      case 5:
        _take(4);
        break;
      default:
        _rest = {};  // groups and unknown types: the rest is not read
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace talpex
