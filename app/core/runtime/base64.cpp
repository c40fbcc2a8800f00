/*
 * Encoding packs three bytes into 24 bits and writes them as four 6-bit digits; decoding reverses
 * this through a lookup table built from the same alphabet. The standard and URL-safe forms share
 * both routines and differ in alphabet and padding. Unpadded URL-safe text is filled up to a
 * multiple of four first, so one strict decoder judges every input.
 */
#include "app/core/runtime/base64.h"

#include <array>
#include <cstdint>

#include "app/core/runtime/errors.h"

namespace talpex::base64 {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts stop bytes above 127 from being sign-extended into the other bits. "Man" gives
    // 0x4D616E, digits 19, 22, 5 and 46, so "TWFu".
    const std::uint32_t n = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = in.size() - i;
  // One byte left over needs two digits, the second ending in four zero bits: "M" becomes "TQ==".
  if (rest == 1) {
    const std::uint32_t n = std::uint8_t(in[i]) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

std::array<int, 256> table(const char* alphabet) {
  std::array<int, 256> t{};
  // Characters outside the alphabet stay -1, and so does "=", which is how padding in a wrong
  // place is refused.
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}

// Decodes `text` whose length is a multiple of four, with 0..2 trailing "=".
std::string decodeWith(std::string_view text, const std::array<int, 256>& t) {
  if (text.size() % 4 != 0) throw FormatError("Invalid length, must be multiple of four");
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  // Counted even when the last character is not "=": for "AB=C" pad is 1, which covers only the
  // fourth place, so the "=" in the third fails the table lookup.
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t n = 0;
    const bool last = i + 4 == text.size();
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int v;
      if (c == '=' && last && j >= 4 - pad) {
        v = 0;
      } else {
        v = t[static_cast<unsigned char>(c)];
        if (v < 0) throw FormatError("Invalid character in base64 text");
      }
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>((n >> 16) & 0xFF);
    if (!(last && pad == 2)) out += static_cast<char>((n >> 8) & 0xFF);
    if (!(last && pad >= 1)) out += static_cast<char>(n & 0xFF);
    // Bits below the padding must be zero, or the text is not canonical.
    if (last && pad == 2 && (n & 0xFFFF) != 0) throw FormatError("Invalid padding bits");
    // With one "=" the low byte holds the third digit's two unused bits. "TWE=" leaves 0 there and
    // decodes to "Ma"; "TWF=" leaves 0x40 and is refused, so two texts cannot decode to the same
    // bytes.
    if (last && pad == 1 && (n & 0xFF) != 0) throw FormatError("Invalid padding bits");
  }
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encodeWith(bytes, kStd, true); }
std::string encodeUrl(std::string_view bytes) { return encodeWith(bytes, kUrl, true); }
std::string encodeUrlNoPadding(std::string_view bytes) { return encodeWith(bytes, kUrl, false); }

std::string decode(std::string_view text) {
  static const auto t = table(kStd);
  return decodeWith(text, t);
}

std::string decodeUrl(std::string_view text) {
  static const auto t = table(kUrl);
  // A single leftover digit carries 6 bits, too few for a byte, so no padding could complete it.
  if (text.size() % 4 == 1) throw FormatError("Invalid length");
  if (text.size() % 4 == 0) return decodeWith(text, t);
  std::string padded(text);
  padded.append(4 - text.size() % 4, '=');
  return decodeWith(padded, t);
}

}  // namespace talpex::base64
