/*
 * Looks up embedded files in a small fixed table by exact path and returns a view of their bytes,
 * without copying.
 */
#include "app/core/utils/asset_bundle.h"

#include <array>
#include <cstddef>
#include <string>

#include "app/core/runtime/errors.h"

namespace talpex::embedded {
extern const char asset_isrg_root_x1_pem[];
extern const std::size_t asset_isrg_root_x1_pem_size;
extern const char asset_isrg_root_x2_pem[];
extern const std::size_t asset_isrg_root_x2_pem_size;
}  // namespace talpex::embedded

namespace talpex::asset_bundle {

namespace {

struct AssetEntry {
  std::string_view path;
  const char* data;
  // Kept as an address, so the size is read when load() runs, not while the table is being built.
  const std::size_t* size;
};

// Files embedded from app/assets/ (see app/assets/embed.cmake).
const std::array kEntries{
    AssetEntry{"assets/certs/isrg_root_x1.pem", embedded::asset_isrg_root_x1_pem, &embedded::asset_isrg_root_x1_pem_size},
    AssetEntry{"assets/certs/isrg_root_x2.pem", embedded::asset_isrg_root_x2_pem, &embedded::asset_isrg_root_x2_pem_size},
};

}  // namespace

std::string_view load(std::string_view path) {
  for (const AssetEntry& e : kEntries) {
    // The view spans static data, so it stays valid for the whole run.
    if (e.path == path) return {e.data, *e.size};
  }
  throw Error("no asset " + std::string(path));
}

}  // namespace talpex::asset_bundle
