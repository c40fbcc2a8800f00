#pragma once

#include <string>
#include <string_view>

namespace talpex::asset_bundle {

// The bytes of an asset compiled into the library, by its bundle path
// ("assets/certs/isrg_root_x1.pem"). Throws Error when there is no such asset.
std::string_view load(std::string_view path);

}  // namespace talpex::asset_bundle
