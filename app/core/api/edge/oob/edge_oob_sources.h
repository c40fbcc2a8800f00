#pragma once

#include <string>
#include <vector>

// Where the signed edge list is fetched from.
namespace talpex::edge_oob_sources {

inline constexpr const char* mirrorPath = "/gh/Vantrel/cdn-assets@main/p3/edge.json";
inline constexpr const char* rawFilePath = "/Vantrel/cdn-assets/main/p3/edge.json";

struct Hosts {
  std::string mirrorHost1;  // public CDN that serves repository files
  std::string mirrorHost2;  // the same CDN under a second name
  std::string rawFileHost;  // raw-file host of the code-hosting service

  // From the build settings.
  static Hosts product();
};

// The three built-in https URLs: both mirrors, then the raw-file host.
std::vector<std::string> builtIn(const Hosts& hosts);
// The sources learned from the backend (p3Sources of the edge cache) replace
// the whole built-in list when there are any.
std::vector<std::string> effective(const std::vector<std::string>& learned,
                                   const std::vector<std::string>& builtInSources);

}  // namespace talpex::edge_oob_sources
