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

// Removes Unicode white space (ASCII blanks and controls 9-13, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000,
// U+FEFF) from both ends. Malformed bytes are kept as they are.
std::string trimUnicode(std::string_view s);
// The byte length of the white-space character (the set trimUnicode
// removes) that starts at byte i, or 0 when the character there is not
// white space.
std::size_t spaceLengthAt(std::string_view s, std::size_t i);
// True when nothing but white space is left after trimUnicode.
bool isBlank(std::string_view s);

}  // namespace talpex::utf_text
