#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talpex::asset_bundle {

// The bytes of an asset compiled into the library, by its bundle path
// ("assets/certs/isrg_root_x1.pem"). Throws Error when there is no such asset.
std::string_view load(std::string_view path);

// Every bundle path, sorted.
std::vector<std::string_view> paths();

}  // namespace talpex::asset_bundle
