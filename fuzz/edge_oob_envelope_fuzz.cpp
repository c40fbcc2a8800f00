// A body served by a mirror of the signed edge list: the envelope reader,
// then the whole acceptance path (key lookup, signature decoding, Ed25519
// over the payload text, payload reader, sequence rule) as the fallback runs
// it on a downloaded copy.
#include <optional>
#include <string>

#include "app/core/api/edge/oob/edge_b64.h"
#include "app/core/api/edge/oob/edge_ed25519.h"
#include "app/core/api/edge/oob/edge_oob_envelope.h"
#include "app/core/api/edge/oob/edge_oob_fallback.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/utf_text.h"
#include "fuzz/fuzz_support.h"
#include "testing/run_task.h"

using namespace talpex;

namespace edge_oob_envelope_fuzz {

namespace {

// The public half of a key made for the corpus; its private half was used
// once to sign the seed inputs and is kept nowhere.
constexpr const char* kKid = "p3-2026-12";
constexpr const char* kPublicKey = "dtqK379ywkJTv3P8Y6aoR01JWdyxFZerbdwtSw-Zi58";

// What the download routine hands over: at most the HTTP client's body limit.
constexpr std::size_t kMaxInput = 1 << 20;

Task<std::optional<std::string>> serve(std::string body) { co_return body; }

EdgeOobKeys keys() { return {{kKid, *edge_b64::edgeB64UrlDecode(kPublicKey)}}; }

}  // namespace

TALPEX_FUZZ_TARGET(edge_oob_envelope, data, size) {
  if (size > kMaxInput) return 0;
  const std::string body(fuzz::text(data, size));

  if (auto envelope = EdgeOobEnvelope::tryParse(body)) {
    fuzz::check(utf_text::asciiLower(envelope->alg) == "ed25519", "envelope alg is ed25519");
    fuzz::check(!envelope->kid.empty() && !envelope->sig.empty() && !envelope->payload.empty(),
                "envelope texts are not empty");
  }

  auto store = std::make_shared<SharedPreferencesEdgeIpStore>(Preferences::inMemory());
  EdgeOobFallback fallback(
      keys(), [&body](std::string) { return serve(body); }, store,
      edge_ed25519::edgeEd25519Verify);
  auto result = testkit::runTask(fuzz::loop(), fallback.fetchAndVerify({"https://mirror.test/edge.json"}));
  if (result) {
    fuzz::check(result->payload.seq >= 0, "an accepted copy's seq is above the stored -1");
    auto stored = testkit::runTask(fuzz::loop(), store->readP3MaxSeq());
    fuzz::check(stored == result->payload.seq, "the accepted seq is stored");
  }
  return 0;
}

}  // namespace edge_oob_envelope_fuzz
