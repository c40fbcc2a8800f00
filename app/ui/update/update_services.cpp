/*
 * Builds update services for checking and for installing from one set of options. The options come
 * from the constructor or, through forProcess(), from a process-wide slot that is empty until
 * configured. Both factories pass through _options(), which fills in a missing clock.
 */
#include "app/ui/update/update_services.h"

#include <utility>

#include "build_settings.h"

namespace talpex {
namespace update_services_internal {

// The slot is created at the first call and handed out by reference, so configure() and
// restoreDefaults() change it in place.
std::optional<UpdateService::Options>& configured() {
  static std::optional<UpdateService::Options> options;
  return options;
}

}  // namespace update_services_internal

UpdateServices::UpdateServices(StateContainer& state, std::optional<UpdateService::Options> options)
    : _state(state), _given(std::move(options)) {}

std::shared_ptr<UpdateServices> UpdateServices::forProcess(StateContainer& state) {
  // The options are copied here: a later configure() does not reach instances already made.
  return std::make_shared<UpdateServices>(state, update_services_internal::configured());
}

void UpdateServices::configure(UpdateService::Options options) {
  update_services_internal::configured() = std::move(options);
}

void UpdateServices::restoreDefaults() { update_services_internal::configured().reset(); }

UpdateService::Options UpdateServices::_options() const {
  UpdateService::Options o = _given.value_or(UpdateService::Options{});
  // A clock given in the options wins over the container's.
  if (o.clock == nullptr) o.clock = &_state.clock();
  return o;
}

std::unique_ptr<UpdateService> UpdateServices::checker(const Locale& locale) const {
  return UpdateService::forApiClient(_state.apiClient(), locale, _options());
}

std::unique_ptr<UpdateService> UpdateServices::installer() const {
  auto o = _options();
  o.versionFetcher = nullptr;
  return std::make_unique<UpdateService>(_state.executor(), std::move(o));
}

std::string UpdateServices::localVersion() const {
  if (_given && _given->localVersion) return _given->localVersion();
  return build_settings::version;
}

}  // namespace talpex
