/*
 * Builds addresses on the site's base address and passes them to the launcher. A hand-off awaits a
 * token and then launches the address that carries it. If either step throws, openWithSso()
 * receives the exception as a value, reports it and opens the direct page instead.
 */
#include "app/ui/frame/site_pages.h"

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "build_settings.h"

namespace talpex {

SitePages::SitePages(UrlLauncher& launcher, TokenSource tokens)
    : SitePages(launcher, build_settings::siteUrl, std::move(tokens)) {}

SitePages::SitePages(UrlLauncher& launcher, std::string baseUrl, TokenSource tokens)
    : _launcher(launcher), _baseUrl(std::move(baseUrl)), _tokens(std::move(tokens)) {}

std::string SitePages::directUrl(std::string_view path) const { return _baseUrl + std::string(path); }

std::string SitePages::handOffUrl(std::string_view token, std::string_view path) const {
  return _baseUrl + "/sso?token=" + site_pages::queryValue(token) + "&redirect=" + site_pages::queryValue(path);
}

Task<void> SitePages::openDirect(std::string path) {
  auto launch = _launcher.launch(directUrl(path));
  co_await std::move(launch);
}

Task<void> SitePages::openWithSso(std::string path, OnHandOffFailure onFailure) {
  // Copied in a statement of its own: in one call, `path` could be moved from before the copy was
  // taken, as the order of arguments is not fixed.
  std::string direct = path;
  auto open = openWithSso(std::move(path), std::move(onFailure), std::move(direct));
  co_await std::move(open);
}

Task<void> SitePages::openWithSso(std::string path, OnHandOffFailure onFailure, std::string directPath) {
  // _openHandOff() takes `path` by reference; the string lives in this coroutine's frame, which
  // stays in place until the hand-off has ended.
  auto handOff = awaited::failure(_openHandOff(path));
  const std::exception_ptr failure = co_await std::move(handOff);
  if (!failure) co_return;
  if (onFailure) onFailure(errors::describe(failure));
  auto direct = openDirect(std::move(directPath));
  co_await std::move(direct);
}

Task<void> SitePages::_openHandOff(const std::string& path) {
  // Thrown inside the coroutine, so a missing source takes the same fall-back as a failed token
  // request.
  if (!_tokens) throw StateError("no account to request a sign-on token");
  auto request = _tokens();
  const std::string token = co_await std::move(request);
  auto launch = _launcher.launch(handOffUrl(token, path));
  const bool taken = co_await std::move(launch);
  if (!taken) throw Error("the desktop did not open the sign-on address");
}

namespace site_pages {

std::string queryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, because a negative char would index before the digit table. Byte 0xC3 gives 12 and
    // 3, hence "%C3"; a space, 0x20, gives "%20".
    const auto byte = static_cast<unsigned char>(ch);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
                            byte == '/';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace site_pages
}  // namespace talpex
