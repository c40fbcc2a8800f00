/*
 * Loads PEM files and adds them to a TLS context one by one, so that one bad asset does not keep
 * out the rest. install() hands the built-in list and the bundle loader to installInto(), which
 * does the work. Failures go to the log through tell().
 */
#include "app/core/api/trusted_roots.h"

#include <boost/asio/buffer.hpp>

#include "app/core/api/tls_context.h"
#include "app/core/runtime/errors.h"
#include "app/core/utils/asset_bundle.h"

namespace talpex {

namespace {

// installInto() is noexcept and calls this from its catch blocks, where an exception from the log
// would end the process.
void tell(const TrustedRoots::LogSink& log, const std::string& line) noexcept {
  if (!log) return;
  try {
    log(line);
  } catch (...) {
    // The log never fails its caller, and neither does this.
  }
}

}  // namespace

std::string TrustedRoots::loadFromBundle(const std::string& path) {
  return std::string(asset_bundle::load(path));
}

int TrustedRoots::installInto(boost::asio::ssl::context& context, const std::vector<std::string>& assetPaths,
                              const AssetLoader& load, const LogSink& log) noexcept {
  int added = 0;
  for (const std::string& path : assetPaths) {
    try {
      // Thrown inside the try, so an empty loader gives one log line per asset and a count of 0.
      if (!load) throw StateError("no asset loader");
      const std::string pem = load(path);
      boost::system::error_code ec;
      context.add_certificate_authority(boost::asio::buffer(pem), ec);
      if (ec) throw Error(ec.message());
      ++added;
    } catch (const std::exception& e) {
      tell(log, "trustedRoots: inject " + path + " failed: " + errors::describe(e));
    } catch (...) {
      tell(log, "trustedRoots: inject " + path + " failed: unknown error");
    }
  }
  return added;
}

Task<void> TrustedRoots::install(LogSink log) {
  // Built before the try, so the catch can still name each asset.
  const std::vector<std::string> paths(assets.begin(), assets.end());
  try {
    installInto(TlsContext::shared(), paths, &loadFromBundle, log);
  } catch (const std::exception& e) {
    // Only making the shared context itself can throw here; no root is added.
    for (const auto& path : paths) tell(log, "trustedRoots: inject " + path + " failed: " + errors::describe(e));
  }
  co_return;
}

}  // namespace talpex
