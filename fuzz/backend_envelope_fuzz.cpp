// The backend's answer as the API client reads it: the body with its
// content type becomes an ApiHttpResponse (JSON only for a JSON type that
// parses, else text), and the envelope {"code", "message", "data"} is read
// from it as the account answers read it. The first byte picks the content
// type and whether the device-check rule reads the answer too. A body that
// is no envelope is a TypeError, a code out of the integer range a
// RangeError; nothing else may escape.
#include <array>

#include "app/core/api/api_http_response.h"
#include "app/core/api/api_response.h"
#include "app/core/runtime/errors.h"
#include "app/features/auth/data/auth_answers.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace backend_envelope_fuzz {

namespace {

// The HTTP client's default body limit is far above what an envelope
// needs; 1 MiB shows every shape.
constexpr std::size_t kMaxInput = 1 << 20;

constexpr std::array<const char*, 4> kTypes = {"application/json; charset=utf-8", "text/plain",
                                               "application/problem+json", ""};

Json asIs(const Json& data) { return data; }

}  // namespace

TALPEX_FUZZ_TARGET(backend_envelope, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  HttpResponse http;
  http.status = 200;
  if (const char* type = kTypes[mode % kTypes.size()]; *type != '\0') http.headers.emplace_back("Content-Type", type);
  http.body = std::string(fuzz::text(data + 1, size - 1));
  const auto response = ApiHttpResponse::of(std::move(http));
  fuzz::check(response.dataIsJson || response.data.is_string(), "a body that is no JSON stays text");
  try {
    const auto envelope = ApiResponse<Json>::fromJson(auth_answers::bodyObject(response), asIs);
    fuzz::check(envelope == envelope, "an envelope equals itself");
    (void)envelope.toString("Json");
    (void)envelope.hash();
    if (mode & 4) (void)auth_answers::checkDevice(response);
  } catch (const TypeError&) {
    return 0;  // not an object, or a key of the wrong type
  } catch (const RangeError&) {
    return 0;  // a code beyond the integer range
  }
  return 0;
}

}  // namespace backend_envelope_fuzz
