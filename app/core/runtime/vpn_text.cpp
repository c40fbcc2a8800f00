/*
 * Trims and classifies text that may hold malformed UTF-8. The white-space functions share
 * decodeAt, which yields one code point and its byte length, and isSpace, which tests it; isBlank
 * builds on trimUnicode. The address checks hand their text to ip_literal and sort the result by
 * family.
 */
#include "app/core/runtime/vpn_text.h"

#include <cstdint>

#include "app/core/runtime/ip_literal.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::vpn_text {

namespace {

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 ||
         c == 0xfeff;
}

// Decodes one character at i; sets len to its byte count (1 for a bad byte).
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  std::size_t n = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  // The length test comes first because a lead byte near the end may promise more bytes than
  // exist. A failed sequence advances by one byte, and U+FFFD is not white space, so trimming
  // stops there.
  if (n == 0 || i + n > s.size() || !utf_text::isValidUtf8(s.substr(i, n))) {
    len = 1;
    return 0xfffd;
  }
  len = n;
  char32_t c = n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
  // For C2 A0, the lead gives 2, then (2 << 6) | 0x20 = 0xA0, the no-break space.
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return c;
}

}  // namespace

std::string trimUnicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 0;
    if (!isSpace(decodeAt(s, begin, len))) break;
    begin += len;
  }
  // Walk forward to find the end of the last non-blank character.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    std::size_t len = 0;
    const char32_t c = decodeAt(s, i, len);
    i += len;
    if (!isSpace(c)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

std::size_t spaceLengthAt(std::string_view s, std::size_t i) {
  // decodeAt reads s[i] unchecked, so an index at or past the end must leave here.
  if (i >= s.size()) return 0;
  std::size_t len = 0;
  return isSpace(decodeAt(s, i, len)) ? len : 0;
}

bool isBlank(std::string_view s) { return trimUnicode(s).empty(); }

std::string lower(std::string_view s) { return utf_text::asciiLower(s); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
  // Without the size test the subtraction would wrap for a short s.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isIpv4(std::string_view s) {
  const auto address = ip_literal::parse(s);
  return address && address->is_v4();
}

bool isIpv6(std::string_view s) {
  const auto address = ip_literal::parse(s);
  return address && address->is_v6() && !ip_literal::isScoped(s);
}

bool isIpLiteral(std::string_view s) { return ip_literal::isLiteral(s); }

}  // namespace talpex::vpn_text
