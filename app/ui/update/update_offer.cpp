/*
 * Decides when a page offers a release and owns the dialog controller while it does. A periodic
 * check passes through the prompt policy to offer(), which builds a controller that reads the
 * release from a shared holder. close() undoes this, and offer(), later() and the destructor all
 * go through it.
 */
#include "app/ui/update/update_offer.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "app/features/update/data/update_service.h"

namespace talpex {

UpdateOffer::UpdateOffer(StateContainer& state, std::shared_ptr<UpdateServices> services,
                         std::function<void()> onChange)
    : _state(state), _services(std::move(services)), _onChange(std::move(onChange)) {}

UpdateOffer::~UpdateOffer() { close(); }

UpdateDialogSnapshot UpdateOffer::dialog() const { return _dialog ? _dialog->snapshot().get() : UpdateDialogSnapshot{}; }

void UpdateOffer::offer(AppVersion version) {
  // Detaches the earlier dialog first, so its download cannot go on to start an installer.
  // `version` is a copy of its own, so clearing the holder does not touch it.
  close();
  *_version = std::move(version);
  if (!_services) _services = UpdateServices::forProcess(_state);
  // The dialog may outlive this offer while its download runs. With a weak pointer it then finds
  // no release instead of a dangling one.
  std::weak_ptr<std::optional<AppVersion>> shown = _version;
  _dialog = UpdateDialogController::create({_state.executor(), _services, [shown] {
                                              auto held = shown.lock();
                                              return held ? *held : std::nullopt;
                                            }});
  _dialogListener = _dialog->snapshot().listen([this](const auto&, const UpdateDialogSnapshot&) {
    if (_onChange) _onChange();
  });
}

void UpdateOffer::later() {
  if (!*_version) return;
  // Not awaited: the dialog goes at once, the stamp is stored behind it.
  spawn::start(_state.executor(), UpdatePromptPolicy::markIgnored(**_version));
  close();
}

void UpdateOffer::install() {
  if (_dialog) _dialog->update();
}

void UpdateOffer::close() {
  // The listener captures `this` and is dropped before the controller is detached and released.
  _dialogListener.reset();
  if (_dialog) _dialog->detach();
  _dialog.reset();
  // Empties the holder but keeps it allocated, since version() dereferences it without a check.
  _version->reset();
}

Task<bool> UpdateOffer::offerIfDue(std::function<bool()> stillShown) {
  if (!UpdatePromptPolicy::isCheckDue()) co_return false;
  // Marked before the first wait, so a check that then fails has still been recorded as an
  // attempt.
  UpdatePromptPolicy::markCheckAttempt();
  auto service = UpdateService::forApiClient(_state.apiClient(), _state.effectiveLocale().get());
  auto check = service->checkUpdate();
  const UpdateCheckResult result = co_await std::move(check);
  if (result.status != UpdateCheckStatus::available || !result.data) co_return false;
  auto ask = UpdatePromptPolicy::shouldPrompt(*result.data);
  const bool prompt = co_await std::move(ask);
  // stillShown() comes before the members are read again, because the page may have gone during
  // the waits. Keep that order.
  if (!prompt || !stillShown()) co_return false;
  // Offering the same version again would close its dialog and abandon a running download.
  if (*_version && (*_version)->version == result.data->version) co_return false;
  UpdatePromptPolicy::markShown(*result.data);
  offer(*result.data);
  co_return true;
}

Task<bool> UpdateOffer::refreshNotes(std::function<bool()> stillShown) {
  if (!*_version) co_return false;
  auto service = UpdateService::forApiClient(_state.apiClient(), _state.effectiveLocale().get());
  auto check = service->checkUpdate();
  const UpdateCheckResult result = co_await std::move(check);
  // The offer may have been closed during the wait, so the holder is tested a second time before
  // it is read.
  if (!stillShown() || !result.data || !*_version) co_return false;
  // Another version may have been offered or published meanwhile, and its notes must not land on
  // this release.
  if (result.data->version != (*_version)->version) co_return false;
  replaceNotes(*result.data);
  co_return true;
}

}  // namespace talpex
