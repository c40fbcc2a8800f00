/*
 * Turns the JSON text of the edge list into a sequence number and channels, answering a std
 * exception on the way with nullopt.
 */
#include "app/core/api/edge/oob/edge_oob_payload.h"

#include <exception>

#include "app/core/api/edge/edge_json.h"

namespace talpex {

std::optional<EdgeOobPayload> EdgeOobPayload::tryParse(std::string_view text) {
  try {
    Json json = json_read::parse(text);
    if (!json.is_object()) return std::nullopt;
    auto seqIt = json.find("seq");
    if (seqIt == json.end() || !seqIt->is_number()) return std::nullopt;
    EdgeOobPayload payload;
    // Whole numbers are taken exactly; reals are truncated (RangeError beyond int64).
    if (auto whole = edge_json::integer(json, "seq")) {
      payload.seq = *whole;
    } else {
      payload.seq = json_read::asTruncatedInt(*seqIt, "seq");
    }
    // A missing "channels" key is no failure: the payload is returned with hasChannels() false.
    if (auto it = json.find("channels"); it != json.end()) payload.channels = EdgeChannel::parseList(*it);
    return payload;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace talpex
