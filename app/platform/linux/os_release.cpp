/*
 * Cuts the text into lines, splits each at its first "=" and collects the pairs in a map. A line
 * passes through trimSpaces, isKey and unquote in turn, and a failure at one step drops that line
 * alone. prettyName is a single lookup in that map, which is built afresh at each call.
 */
#include "app/platform/linux/os_release.h"

#include <optional>

namespace talpex::os_release {

namespace {

// The carriage return counts as blank, so CRLF line ends leave no \r in a value.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isKey(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The value of one assignment; nullopt for an unterminated quote.
std::optional<std::string> unquote(std::string_view raw) {
  if (raw.empty()) return std::string();
  const char q = raw.front();
  if (q != '"' && q != '\'') return std::string(raw);
  // A lone quote is both first and last character, so the length check keeps it from passing as
  // closed.
  if (raw.size() < 2 || raw.back() != q) return std::nullopt;
  raw = raw.substr(1, raw.size() - 2);
  if (q == '\'') return std::string(raw);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      const char n = raw[i + 1];
      if (n == '"' || n == '\\' || n == '$' || n == '`') {
        out += n;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> parse(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = trimSpaces(text.substr(0, nl));
    // Without the npos case nl + 1 would wrap to 0 and the last line would be parsed forever.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimSpaces(line.substr(0, eq));
    if (!isKey(key)) continue;
    // After A=1, an unterminated A="2 leaves 1 in place.
    if (auto value = unquote(trimSpaces(line.substr(eq + 1)))) out[std::string(key)] = std::move(*value);
  }
  return out;
}

std::string prettyName(std::string_view text) {
  const auto values = parse(text);
  const auto it = values.find("PRETTY_NAME");
  if (it == values.end() || it->second.empty()) return "Linux";
  return it->second;
}

}  // namespace talpex::os_release
