/*
 * Turns an ApiRequest into what goes on the wire and gives it case-insensitive header access.
 * Headers are a plain ordered list of pairs, so lookups scan it. The full URL is put together from
 * the base URL, the path and the query pairs.
 */
#include "app/core/api/api_request.h"

#include "app/core/api/api_endpoints.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

std::optional<std::string> ApiRequest::header(std::string_view name) const {
  const auto wanted = utf_text::asciiLower(name);
  // The first match wins if the list holds the same name twice.
  for (const auto& [key, value] : headers) {
    if (utf_text::asciiLower(key) == wanted) return value;
  }
  return std::nullopt;
}

void ApiRequest::setHeader(std::string_view name, std::string value) {
  const auto wanted = utf_text::asciiLower(name);
  for (auto& [key, old] : headers) {
    if (utf_text::asciiLower(key) == wanted) {
      // The old spelling of the name stays; only the value changes.
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::string ApiRequest::url(std::string_view baseUrl) const {
  std::string out;
  if (path.starts_with("https://") || path.starts_with("http://")) {
    out = path;
  } else {
    out = std::string(baseUrl);
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (!path.starts_with('/')) out += '/';
    out += path;
  }
  // A path that already carries a query, such as "/list?page=2", is continued with '&'.
  char separator = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : query) {
    out += separator;
    out += api_request::encodeQueryComponent(name);
    out += '=';
    out += api_request::encodeQueryComponent(value);
    separator = '&';
  }
  return out;
}

ApiRequest ApiRequest::detachedCopy() const {
  ApiRequest copy = *this;
  // A plain copy would share the pointer, so the JSON itself is copied; a null extra becomes an
  // empty object.
  copy.extra = std::make_shared<Json>(extra ? *extra : Json::object());
  return copy;
}

namespace api_request {

std::string encodeQueryComponent(std::string_view text) {
  // The same unreserved set; a value of "." or ".." escaped whole still
  // decodes to itself.
  return ApiEndpoints::encodePathSegment(text);
}

std::string upper(std::string_view method) {
  std::string out(method);
  for (auto& c : out) {
    // Only a-z change, whatever the locale is.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

ApiRequest forEndpoint(const Endpoint& endpoint) {
  ApiRequest request;
  request.method = std::string(endpoint.method);
  request.path = std::string(endpoint.path);
  return request;
}

}  // namespace api_request
}  // namespace talpex
