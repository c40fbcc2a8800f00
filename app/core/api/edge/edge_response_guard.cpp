#include "app/core/api/edge/edge_response_guard.h"

#include <array>

namespace talpex {

namespace {

// A body seen as text. Byte bodies are read one byte per character (no
// UTF-8 decoding), so their white space is that of Latin-1.
struct BodyText {
  std::string_view text;
  bool latin1 = false;
};

std::optional<BodyText> bodyText(const EdgeReplyBody& body) {
  if (auto* text = std::get_if<std::string_view>(&body)) return BodyText{*text, false};
  if (auto* bytes = std::get_if<std::span<const std::uint8_t>>(&body)) {
    auto cut = bytes->first(std::min(bytes->size(), EdgeResponseGuard::maxByteScan));
    return BodyText{std::string_view(reinterpret_cast<const char*>(cut.data()), cut.size()), true};
  }
  return std::nullopt;
}

// The code point at pos (0 when the bytes there are not a whole UTF-8
// character) and its length in bytes.
std::pair<char32_t, std::size_t> codePointAt(const BodyText& t, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(t.text[pos]);
  if (t.latin1 || b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || pos + len > t.text.size()) return {0, 1};
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(t.text[pos + i]);
    if ((b & 0xC0) != 0x80) return {0, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (len == 2 && cp < 0x80) return {0, 1};  // overlong form: not a character
  return {cp, len};
}

// White space of the body pattern (the regular-expression class \s), and of
// trimming, which also counts U+0085.
bool isPatternSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isTrimSpace(char32_t c) { return c == 0x85 || isPatternSpace(c); }

template <typename IsSpace>
std::size_t skipSpace(const BodyText& t, std::size_t pos, IsSpace isSpace) {
  while (pos < t.text.size()) {
    auto [cp, len] = codePointAt(t, pos);
    if (!isSpace(cp)) break;
    pos += len;
  }
  return pos;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive match of a lower-case ASCII word at pos.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view lowerWord) {
  if (pos + lowerWord.size() > text.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i) {
    if (asciiLower(text[pos + i]) != lowerWord[i]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<int> scanErrorCode(const BodyText& t) {
  const auto text = t.text;
  for (std::size_t i = 0; i + 5 <= text.size(); ++i) {
    if (!matchesAt(text, i, "error")) continue;
    std::size_t j = skipSpace(t, i + 5, isPatternSpace);
    if (!matchesAt(text, j, "code")) continue;
    j += 4;
    if (j < text.size() && text[j] == ':') ++j;
    j = skipSpace(t, j, isPatternSpace);
    int value = 0;
    std::size_t digits = 0;
    while (digits < 4 && j + digits < text.size() && isDigit(text[j + digits])) {
      value = value * 10 + (text[j + digits] - '0');
      ++digits;
    }
    if (digits >= 3) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> kMarkers = {"code", "errorCode", "message", "data"};
// The same keys as a text body holds them; fixed texts, so no string is
// built per body.
constexpr std::array<std::string_view, 4> kQuotedMarkers = {R"("code")", R"("errorCode")", R"("message")",
                                                            R"("data")"};

bool textIsBusiness(const BodyText& t) {
  auto start = skipSpace(t, 0, isTrimSpace);
  auto text = t.text.substr(start);
  if (text.empty() || text.front() != '{') return false;
  for (auto quoted : kQuotedMarkers) {
    if (text.find(quoted) != std::string_view::npos) return true;
  }
  return false;
}

bool looksHtml(const EdgeReplyBody& body, std::optional<std::string_view> contentType) {
  if (contentType) {
    for (std::size_t i = 0; i + 4 <= contentType->size(); ++i) {
      if (matchesAt(*contentType, i, "html")) return true;
    }
  }
  auto t = bodyText(body);
  if (!t) return false;
  auto start = skipSpace(*t, 0, isTrimSpace);
  // The prefixes are shorter than the 200-character window, so the cut
  // itself never changes the answer.
  return matchesAt(t->text, start, "<!doctype html") || matchesAt(t->text, start, "<html") ||
         matchesAt(t->text, start, "<head");
}

}  // namespace

std::optional<int> EdgeResponseGuard::cloudflareErrorCode(const EdgeReplyBody& body) {
  auto t = bodyText(body);
  if (!t || t->text.empty()) return std::nullopt;
  return scanErrorCode(*t);
}

bool EdgeResponseGuard::isBusinessBody(const EdgeReplyBody& body) {
  if (auto* json = std::get_if<const Json*>(&body)) {
    if (*json == nullptr || !(*json)->is_object()) return false;
    for (auto marker : kMarkers) {
      if ((*json)->contains(marker)) return true;
    }
    return false;
  }
  if (auto* text = std::get_if<std::string_view>(&body)) return textIsBusiness(BodyText{*text, false});
  return false;
}

std::optional<EdgeRejection> EdgeResponseGuard::inspect(const EdgeReplyBody& body,
                                                        std::optional<std::string_view> contentType,
                                                        std::optional<int> status) {
  if (!status) return std::nullopt;
  if (auto cf = cloudflareErrorCode(body)) return EdgeRejection{EdgeRejectionKind::cloudflareError, cf};
  if (*status < 200 || *status > 299) {
    if (isBusinessBody(body)) return std::nullopt;
    return EdgeRejection{EdgeRejectionKind::nonBusinessError, std::nullopt};
  }
  if (looksHtml(body, contentType)) return EdgeRejection{EdgeRejectionKind::htmlOnSuccess, std::nullopt};
  return std::nullopt;
}

bool EdgeResponseGuard::isHealthyBusinessResponse(std::string_view bodyText, std::optional<int> status) {
  if (!status || *status < 200 || *status > 299) return false;
  if (cloudflareErrorCode(bodyText)) return false;
  return isBusinessBody(bodyText);
}

}  // namespace talpex
