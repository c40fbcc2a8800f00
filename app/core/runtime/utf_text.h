#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talpex::utf_text {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);
// FormatError when the bytes are not strict UTF-8; returns them otherwise.
std::string requireUtf8(std::string_view bytes);
// The bytes as UTF-8 with every malformed byte replaced by U+FFFD; never fails.
std::string decodeLenient(std::string_view bytes);

// Lengths, cuts and ordering in UTF-16 code units, for limits and sort
// orders that are counted that way. Input must be valid UTF-8.
std::size_t utf16Length(std::string_view utf8);
// The longest prefix of at most `units` code units; a character is never cut
// in half (a surrogate pair that does not fit is left out whole).
std::string utf16Prefix(std::string_view utf8, std::size_t units);
// Compares by UTF-16 code units (the order of code points differs above U+FFFF).
int compareUtf16(std::string_view a, std::string_view b);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// ASCII-only case mapping; other bytes are left alone.
std::string asciiLower(std::string_view s);
// Removes ASCII white space (blank, tab, CR, LF, FF, VT) from both ends.
std::string trimAscii(std::string_view s);

}  // namespace talpex::utf_text
