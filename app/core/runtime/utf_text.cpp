/*
 * Checks, converts, measures and trims UTF-8 text. Nearly everything walks the bytes through one
 * strict decoder, which reports a malformed sequence as length 0. The lenient functions then count
 * that single byte as one U+FFFD and move on by one, so their lengths, prefixes and conversions
 * agree with each other; the strict ones reject the whole text instead.
 */
#include "app/core/runtime/utf_text.h"

#include "app/core/runtime/errors.h"

namespace talpex::utf_text {

namespace {

// Decodes one code point at s[i]; returns its length, or 0 when invalid.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller must keep i below s.size(); only the bytes after the first are checked against the
  // end here.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The lead byte's high bits give the length, and min is the smallest code point that needs that
  // many bytes.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    // A continuation byte with no lead before it, or a byte from 0xF8 up.
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
  // below its min of 0x80. By now cp has been written, so callers must not use it when the result
  // is 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 ||
         c == 0xfeff;
}

// The byte length of the white-space character at s[i], or 0; a malformed
// byte is one character that is no space.
std::size_t spaceAt(std::string_view s, std::size_t i, std::size_t& length) {
  char32_t cp = 0;
  length = decodeOne(s, i, cp);
  if (length == 0) {
    // Still set to 1 so that a scan stepping by length gets past the bad byte.
    length = 1;
    return 0;
  }
  return isUnicodeSpace(cp) ? length : 0;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Each undecodable byte gets its own U+FFFD: a three-byte character cut down to E2 82 yields two
// of them. Valid sequences are copied as they stand.
std::string decodeLenient(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = decodeOne(bytes, i, cp);
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = decodeOne(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string requireUtf8(std::string_view bytes) {
  if (!isValidUtf8(bytes)) throw FormatError("Invalid UTF-8 byte sequence");
  return std::string(bytes);
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: four bytes make at most two units, and a bad byte makes one.
  out.reserve(utf8.size());
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = decodeOne(utf8, i, cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give D83D and its low ten bits,
      // 0x200, give DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate counts only with a low one right after it; either half on its own becomes
    // U+FFFD below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Gives the size toUtf16 would return, without building the string.
std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = decodeOne(utf8, i, cp);
    if (n == 0) n = 1, cp = 0xFFFD;
    units += cp >= 0x10000 ? 2 : 1;
    i += n;
  }
  return units;
}

std::string utf16Prefix(std::string_view utf8, std::size_t units) {
  std::size_t used = 0;
  char32_t cp;
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t n = decodeOne(utf8, i, cp);
    if (n == 0) n = 1, cp = 0xFFFD;
    const std::size_t w = cp >= 0x10000 ? 2 : 1;
    // A surrogate pair is kept whole or left out: one unit of room before U+1F600 stays unused.
    if (used + w > units) break;
    used += w;
    i += n;
  }
  // Cut from the original bytes, so malformed ones within the prefix stay as they were.
  return std::string(utf8.substr(0, i));
}

// Orders by UTF-16 units, which differs from byte order: U+1F600 starts with D83D and so sorts
// before U+FFFD, though its UTF-8 bytes are higher. Distinct malformed bytes compare equal, since
// both become U+FFFD.
int compareUtf16(std::string_view a, std::string_view b) {
  const auto ua = toUtf16(a);
  const auto ub = toUtf16(b);
  const int c = ua.compare(ub);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    // Bytes of multi-byte characters fall outside A to Z and pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimAscii(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(ws);
  // Both positions are inclusive: " a b " has b = 1 and e = 3, so three characters are kept.
  return std::string(s.substr(b, e - b + 1));
}

std::string trimUnicode(std::string_view s) {
  std::size_t length = 0;
  std::size_t begin = 0;
  while (begin < s.size() && spaceAt(s, begin, length) != 0) begin += length;
  // The end of the last character that is no space.
  std::size_t end = begin;
  // Runs forward because characters are decoded from their first byte. For "a b " end goes to 1,
  // stays there over the space, moves to 3 after b and ignores the last space.
  for (std::size_t i = begin; i < s.size(); i += length) {
    if (spaceAt(s, i, length) == 0) end = i + length;
  }
  return std::string(s.substr(begin, end - begin));
}

std::size_t spaceLengthAt(std::string_view s, std::size_t i) {
  // At or past the end there is no space, and decodeOne must not be asked to read there.
  if (i >= s.size()) return 0;
  std::size_t length = 0;
  return spaceAt(s, i, length);
}

// Empty text is blank too, while a malformed byte makes it not blank.
bool isBlank(std::string_view s) { return trimUnicode(s).empty(); }

}  // namespace talpex::utf_text
