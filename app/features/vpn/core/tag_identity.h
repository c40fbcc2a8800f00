#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talpex {

// The parts of an outbound tag ("p~" + node id + "@v4", "c~" + physical id +
// "@" + ALPN [+ "@" + edge], ...).
struct TagIdentity {
  std::string nodeUuid;
  std::string protocol;
  std::optional<std::string> alpn;
  std::optional<std::string> cdnEdge;
  std::string addressFamily;  // "v4" or "v6"

  bool operator==(const TagIdentity&) const = default;
};

}  // namespace talpex

namespace talpex::tag_identity {

// A main line's tag without its "p~" and "@v4": a "@v6" suffix gives "v6";
// the prefixes "st-", "hy2-", "atls-" give "shadowtls", "hysteria2",
// "anytls"; no prefix gives "reality". The core's tag parser
// (XrayCore::parseTag) reads the whole grammar and ends here.
TagIdentity splitTag(std::string_view tag);

}  // namespace talpex::tag_identity
