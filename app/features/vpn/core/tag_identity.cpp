/*
 * Splits a tag into address family, protocol and node id by removing a suffix, then at most one
 * prefix.
 */
#include "app/features/vpn/core/tag_identity.h"

#include <utility>

namespace talpex::tag_identity {

TagIdentity splitTag(std::string_view tag) {
  TagIdentity id;
  id.addressFamily = "v4";
  // Removed first to keep it out of the node id: "hy2-a1@v6" gives "v6", "hysteria2" and "a1".
  if (tag.ends_with("@v6")) {
    tag.remove_suffix(3);
    id.addressFamily = "v6";
  }
  static const std::pair<std::string_view, const char*> kPrefixes[] = {
      {"st-", "shadowtls"}, {"hy2-", "hysteria2"}, {"atls-", "anytls"}};
  for (const auto& [prefix, protocol] : kPrefixes) {
    if (tag.starts_with(prefix)) {
      id.nodeUuid = std::string(tag.substr(prefix.size()));
      id.protocol = protocol;
      return id;
    }
  }
  id.nodeUuid = std::string(tag);
  id.protocol = "reality";
  return id;
}

}  // namespace talpex::tag_identity
