#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talpex {

// One decoded protocol-buffer field: `value` for a varint, `bytes` (a view
// into the message) for a length-delimited field.
struct PbField {
  std::uint64_t number = 0;
  std::optional<std::int64_t> value;
  std::optional<std::string_view> bytes;

  // The payload the reader expects; FormatError for the other wire type.
  std::string_view message() const;
  std::int64_t varint() const;
};

// The few parts of the protocol-buffer wire format the control client
// needs: a writer over one growing buffer and a lazy field reader.
class Pb {
 public:
  // An empty text is not written at all.
  void string(std::uint64_t field, std::string_view text);
  // Only true is ever written.
  void boolean(std::uint64_t field, bool value);
  void varint(std::uint64_t value);

  const std::string& bytes() const { return _bytes; }

  // Fields in message order, read on demand. A length or varint that runs
  // past the end fails with RangeError; wire types 1 and 5 are skipped; a
  // group or unknown wire type ends the message (the rest is ignored).
  class Fields {
   public:
    explicit Fields(std::string_view message) : _rest(message) {}
    std::optional<PbField> next();

   private:
    std::uint64_t _readVarint();
    std::string_view _take(std::uint64_t n);
    std::string_view _rest;
  };
  static Fields fields(std::string_view message) { return Fields(message); }

 private:
  std::string _bytes;
};

}  // namespace talpex
