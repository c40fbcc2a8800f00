/*
 * Builds the URLs the edge list is fetched from, joining hosts from the build settings to the
 * header's fixed paths.
 */
#include "app/core/api/edge/oob/edge_oob_sources.h"

#include "build_settings.h"

namespace talpex::edge_oob_sources {

Hosts Hosts::product() {
  return Hosts{build_settings::oobMirrorHost1, build_settings::oobMirrorHost2, build_settings::oobRawFileHost};
}

// Hosts go in unchanged, so each must come without a scheme or trailing slash.
std::vector<std::string> builtIn(const Hosts& hosts) {
  return {"https://" + hosts.mirrorHost1 + mirrorPath, "https://" + hosts.mirrorHost2 + mirrorPath,
          "https://" + hosts.rawFileHost + rawFilePath};
}

std::vector<std::string> effective(const std::vector<std::string>& learned,
                                   const std::vector<std::string>& builtInSources) {
  return learned.empty() ? builtInSources : learned;
}

}  // namespace talpex::edge_oob_sources
