#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/awaited.h"
#include "app/features/providers/state_container.h"
#include "app/features/update/data/update_service.h"
#include "app/l10n/locale.h"

namespace talpex {

// Where the update screens get their UpdateService: one over the backend
// client in a given language for a check, one without a version source for
// a download and the installer step. Both take the same options: by default
// the container's clock and console and the product's folder, keys, start
// and exit; tests give their own. Engine loop; `state` outlives it.
class UpdateServices {
 public:
  explicit UpdateServices(StateContainer& state, std::optional<UpdateService::Options> options = std::nullopt);

  // The options configured for the process (below), else the defaults.
  static std::shared_ptr<UpdateServices> forProcess(StateContainer& state);

  std::unique_ptr<UpdateService> checker(const Locale& locale) const;
  std::unique_ptr<UpdateService> installer() const;
  // The running version as the screens show it, without the build number.
  std::string localVersion() const;

  // Tests of whole programs: the options every forProcess() takes until
  // restoreDefaults().
  static void configure(UpdateService::Options options);
  static void restoreDefaults();

 private:
  UpdateService::Options _options() const;

  StateContainer& _state;
  std::optional<UpdateService::Options> _given;
};

namespace update_services {

// The download of `version` through `service`, its progress handed to
// `onProgress` of `owner` while the owner exists: the installer's path, or
// the failure.
template <typename Owner>
Task<Outcome<std::string>> download(UpdateService& service, AppVersion version, std::weak_ptr<Owner> owner,
                                    void (Owner::*onProgress)(std::int64_t, std::int64_t)) {
  auto run = awaited::outcome(
      service.downloadUpdate(std::move(version), [owner, onProgress](std::int64_t received, std::int64_t total) {
        if (auto me = owner.lock()) ((*me).*onProgress)(received, total);
      }));
  co_return co_await std::move(run);
}

}  // namespace update_services
}  // namespace talpex
