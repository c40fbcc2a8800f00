/*
 * Splits a URL into the origin that connections are keyed by and the path sent to the server, and
 * checks the method and header fields of a request. The two entry points share the
 * control-character test but no state, and neither calls the other. Both report bad input by
 * throwing FormatError, so a returned target is always complete.
 */
#include "app/core/api/http/http_request.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "app/core/runtime/errors.h"

namespace talpex {

std::string HttpOrigin::authority() const {
  // Only an IPv6 literal has a colon in its host. Brackets keep its colons apart from the port's:
  // "::1" with port 80 gives "[::1]:80".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string HttpOrigin::key() const { return scheme + "://" + authority(); }

namespace http_request {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// RFC 9110 tchar.
bool isToken(std::string_view text) {
  // The loop below would accept an empty string.
  if (text.empty()) return false;
  for (const unsigned char c : text) {
    if (std::isalnum(c) == 0 && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

void checkRequest(const HttpRequest& request) {
  if (!isToken(request.method)) throw FormatError("Bad HTTP method: not a token");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) throw FormatError("Bad HTTP header name: not a token");
    for (const unsigned char c : value) {
      if (isControl(c) && c != '\t') throw FormatError("Control character in the value of header " + name);
    }
  }
}

HttpTarget parseUrl(const std::string& url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    // This check comes first because later errors quote the URL, which by then holds no control
    // characters.
    const auto c = static_cast<unsigned char>(url[i]);
    // Not echoed: the URL is outside input, and the text may reach a log.
    if (isControl(c) || c == ' ') throw FormatError("Space or control character in URL at offset " + std::to_string(i));
  }
  HttpTarget target;
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) throw FormatError("Not an absolute URL: " + url);
  target.origin.scheme = url.substr(0, schemeEnd);
  // Lower case is needed because isTls() and the origin comparison are case-sensitive.
  for (auto& c : target.origin.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (target.origin.scheme != "http" && target.origin.scheme != "https") {
    throw FormatError("Unsupported URL scheme: " + url);
  }
  const auto authStart = schemeEnd + 3;
  const auto pathStart = url.find_first_of("/?#", authStart);
  const std::string authority = url.substr(authStart, pathStart == std::string::npos ? std::string::npos : pathStart - authStart);
  if (authority.find('@') != std::string::npos) throw FormatError("User info in URL is not supported: " + url);

  std::string host = authority;
  std::string port;
  // For "[::1]:8080" the bracket closes at index 4, so the host is "::1" and the port text starts
  // at index 6.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) throw FormatError("Bad IPv6 host in URL: " + url);
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') throw FormatError("Bad authority in URL: " + url);
      port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) throw FormatError("No host in URL: " + url);
  target.origin.host = host;
  // Also taken when a colon has nothing after it, as in "host:".
  if (port.empty()) {
    target.origin.port = target.origin.isTls() ? 443 : 80;
  } else {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so "80a" is caught by the end check, while 70000
    // parses and fails the range check.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      throw FormatError("Bad port in URL: " + url);
    }
    target.origin.port = static_cast<std::uint16_t>(value);
  }

  std::string rest = pathStart == std::string::npos ? "" : url.substr(pathStart);
  // The fragment is cut before the slash is added, so "?x=1#top" becomes "/?x=1" and a lone "#top"
  // becomes "/".
  if (const auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (rest.empty() || rest.front() == '?') rest = "/" + rest;
  target.pathAndQuery = rest;
  return target;
}

}  // namespace http_request
}  // namespace talpex
