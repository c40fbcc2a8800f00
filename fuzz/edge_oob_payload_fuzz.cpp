// The signed text of the edge list, as the payload reader gets it after the
// signature matched. Every channel it keeps must be a valid one, survive its
// own writer unchanged, and come in priority order.
#include "app/core/api/edge/oob/edge_oob_payload.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace edge_oob_payload_fuzz {

namespace {

// The payload is part of a downloaded body: at most the HTTP client's body limit.
constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

TALPEX_FUZZ_TARGET(edge_oob_payload, data, size) {
  if (size > kMaxInput) return 0;
  auto payload = EdgeOobPayload::tryParse(fuzz::text(data, size));
  if (!payload) return 0;
  const EdgeChannel* previous = nullptr;
  for (const auto& channel : payload->channels) {
    fuzz::check(channel.transport == "tls" || channel.transport == "reality", "transport is tls or reality");
    fuzz::check(channel.reality.has_value() == (channel.transport == "reality"), "reality set exactly for reality");
    fuzz::check(!channel.id.empty() && !channel.type.empty() && !channel.sni.empty(), "id, type and sni are set");
    fuzz::check(EdgeChannel::fromJson(channel.toJson()) == channel, "a channel survives its writer");
    fuzz::check(!previous || previous->priority <= channel.priority, "channels in priority order");
    previous = &channel;
  }
  return 0;
}

}  // namespace edge_oob_payload_fuzz
