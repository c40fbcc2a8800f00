#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talpex::vpn_text {

// Removes Unicode white space (ASCII blanks and controls 9-13, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000,
// U+FEFF) from both ends. Invalid UTF-8 bytes are kept as they are.
std::string trimUnicode(std::string_view s);
// The byte length of the white-space character (the set trimUnicode removes) that
// starts at byte i, or 0 when the character there is not white space.
std::size_t spaceLengthAt(std::string_view s, std::size_t i);
// True when nothing but white space is left after trimUnicode.
bool isBlank(std::string_view s);
// Lower-cases ASCII letters; node fields compared this way are ASCII names.
std::string lower(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

// Strict literal parsers (ip_literal; no shorthand IPv4 forms). isIpv6
// takes no zone index; isIpLiteral also takes a scoped IPv6 literal, which
// is an address, never a domain.
bool isIpv4(std::string_view s);
bool isIpv6(std::string_view s);
bool isIpLiteral(std::string_view s);

}  // namespace talpex::vpn_text
