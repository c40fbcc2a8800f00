/*
 * Adds a decoded body to a raw HTTP response. dataIsJson records whether data holds parsed JSON or
 * plain text, and guardBody follows it.
 */
#include "app/core/api/api_http_response.h"

#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

// A body that fails to parse despite a JSON type is no error; it is kept as text and dataIsJson
// stays unset.
ApiHttpResponse ApiHttpResponse::of(HttpResponse response) {
  ApiHttpResponse out;
  static_cast<HttpResponse&>(out) = std::move(response);
  const auto mime = out.mimeType();
  if (mime && api_http_response::isJsonMimeType(*mime)) {
    try {
      out.data = json_read::parse(out.body);
      out.dataIsJson = true;
      return out;
    } catch (const Error&) {
      // Not JSON after all: kept as text below.
    }
  }
  // Not dumped as JSON anywhere: the bytes may be any text.
  out.data = out.body;
  return out;
}

// The result points into this response, which must outlive it.
EdgeReplyBody ApiHttpResponse::guardBody() const {
  if (dataIsJson) return &data;
  return std::string_view(body);
}

// "Application/JSON; charset=utf-8" gives "application/json". An absent header gives nullopt, an
// empty one an empty string.
std::optional<std::string> ApiHttpResponse::mimeType() const {
  bool present = false;
  for (const auto& [name, value] : headers) {
    if (utf_text::asciiLower(name) == "content-type") present = true;
  }
  if (!present) return std::nullopt;
  auto value = header("content-type");
  const auto semicolon = value.find(';');
  if (semicolon != std::string::npos) value.resize(semicolon);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  std::size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
  return utf_text::asciiLower(value.substr(start));
}

namespace api_http_response {

// Expects the lower-case, parameter-free form from mimeType(); "application/problem+json" also
// matches.
bool isJsonMimeType(std::string_view mime) {
  return mime == "application/json" || mime == "text/json" || mime.ends_with("+json");
}

}  // namespace api_http_response
}  // namespace talpex
