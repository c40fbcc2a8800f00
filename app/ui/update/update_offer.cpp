#include "app/ui/update/update_offer.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/features/update/data/update_prompt_policy.h"

namespace talpex {

UpdateOffer::UpdateOffer(StateContainer& state, std::shared_ptr<UpdateServices> services,
                         std::function<void()> onChange)
    : _state(state), _services(std::move(services)), _onChange(std::move(onChange)) {}

UpdateOffer::~UpdateOffer() { close(); }

UpdateDialogSnapshot UpdateOffer::dialog() const { return _dialog ? _dialog->snapshot().get() : UpdateDialogSnapshot{}; }

void UpdateOffer::offer(AppVersion version) {
  close();
  *_version = std::move(version);
  if (!_services) _services = UpdateServices::forProcess(_state);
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
  _dialogListener.reset();
  if (_dialog) _dialog->detach();
  _dialog.reset();
  _version->reset();
}

}  // namespace talpex
