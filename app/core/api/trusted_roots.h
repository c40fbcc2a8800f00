#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "app/core/runtime/asio.h"

namespace talpex {

// Adds the root certificates shipped with the app to the backend's shared
// TLS context (TlsContext::shared), beside the system's roots. Runs once at
// start, before any network use, and never fails its caller: a root that
// cannot be added is logged and left out.
class TrustedRoots {
 public:
  using LogSink = std::function<void(const std::string&)>;
  // The bytes of a bundle asset; throws when it cannot be loaded.
  using AssetLoader = std::function<std::string(const std::string& path)>;

  // The shipped roots, in the order they are added.
  static constexpr std::array<std::string_view, 2> assets{
      "assets/certs/isrg_root_x1.pem",
      "assets/certs/isrg_root_x2.pem",
  };

  // Adds the shipped roots from the asset bundle to TlsContext::shared().
  // `log` gets "trustedRoots: inject <asset> failed: <error>" per failure.
  static Task<void> install(LogSink log);

  // The same for a given context, asset list and loader; returns how many
  // assets were added.
  static int installInto(boost::asio::ssl::context& context, const std::vector<std::string>& assetPaths,
                         const AssetLoader& load, const LogSink& log) noexcept;

  // The bundle's own loader.
  static std::string loadFromBundle(const std::string& path);
};

}  // namespace talpex
