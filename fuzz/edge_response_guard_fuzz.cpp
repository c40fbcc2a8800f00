// A reply of the backend host as the response guard inspects it: the first
// byte picks the body form (none, text, bytes, decoded JSON) and the next
// two the status (or none); then comes the content type up to the first
// newline, and the body.
#include <optional>
#include <span>

#include "app/core/api/edge/edge_response_guard.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace edge_response_guard_fuzz {

namespace {

// The guard sees bodies the HTTP client already read (64 MiB at most); a
// few MiB show a scan that is not linear just as well.
constexpr std::size_t kMaxInput = 4 << 20;

void checkVerdict(const std::optional<EdgeRejection>& verdict, std::optional<int> status) {
  if (!verdict) return;
  fuzz::check(status.has_value(), "no status, no rejection");
  fuzz::check(verdict->cf.has_value() == (verdict->kind == EdgeRejectionKind::cloudflareError),
              "a CDN error number comes with cloudflareError only");
  if (verdict->cf) fuzz::check(*verdict->cf >= 0 && *verdict->cf <= 9999, "a CDN error number has 3 or 4 digits");
}

}  // namespace

TALPEX_FUZZ_TARGET(edge_response_guard, data, size) {
  if (size < 3 || size > kMaxInput) return 0;
  const int form = data[0] % 4;
  const int code = (data[1] << 8) | data[2];
  const std::optional<int> status = code == 0xFFFF ? std::nullopt : std::optional<int>(code % 1000);
  const auto rest = fuzz::text(data + 3, size - 3);
  const auto newline = rest.find('\n');
  const std::optional<std::string_view> contentType =
      newline == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(rest.substr(0, newline));
  const auto bodyText = newline == std::string_view::npos ? rest : rest.substr(newline + 1);

  Json decoded;
  EdgeReplyBody body;
  switch (form) {
    case 0: break;
    case 1: body = bodyText; break;
    case 2:
      body = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bodyText.data()), bodyText.size());
      break;
    default:
      decoded = Json::parse(bodyText.begin(), bodyText.end(), nullptr, false);
      if (decoded.is_discarded()) return 0;
      body = &decoded;
  }
  const auto verdict = EdgeResponseGuard::inspect(body, contentType, status);
  checkVerdict(verdict, status);
  (void)EdgeResponseGuard::isBusinessBody(body);
  if (auto cf = EdgeResponseGuard::cloudflareErrorCode(body)) {
    fuzz::check(*cf >= 0 && *cf <= 9999, "a CDN error number has 3 or 4 digits");
  }
  if (form == 1 && !contentType && EdgeResponseGuard::isHealthyBusinessResponse(bodyText, status)) {
    fuzz::check(!verdict, "a healthy business reply without a content type is not rejected");
  }
  return 0;
}

}  // namespace edge_response_guard_fuzz
