#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/features/providers/state_container.h"
#include "app/features/update/data/app_version.h"
#include "app/ui/update/update_dialog_controller.h"
#include "app/ui/update/update_services.h"

namespace talpex {

// A page's offer of a release: the version its update dialog shows, the
// dialog's own controller (download and installer), and the not-now choice.
// `onChange` hears each change of the dialog's state. Engine loop; the
// owning page calls close() when it goes.
class UpdateOffer {
 public:
  // `services` null: UpdateServices::forProcess, asked at the first offer.
  UpdateOffer(StateContainer& state, std::shared_ptr<UpdateServices> services, std::function<void()> onChange);
  ~UpdateOffer();
  UpdateOffer(const UpdateOffer&) = delete;
  UpdateOffer& operator=(const UpdateOffer&) = delete;

  // The release offered; none while no dialog shows.
  const std::optional<AppVersion>& version() const { return *_version; }
  // The dialog's state; the empty one while none shows.
  UpdateDialogSnapshot dialog() const;

  // Shows `version` in a new dialog; a dialog shown before goes.
  void offer(AppVersion version);
  // The offered release with other notes: the dialog reads the release at
  // the press, so a running download goes on.
  void replaceNotes(AppVersion version) { *_version = std::move(version); }
  // Not now: the version stays quiet for 24 h (stored behind, not awaited)
  // and the dialog goes.
  void later();
  // The dialog's primary button.
  void install();
  // The dialog goes: a download that returns later changes nothing.
  void close();

  // The periodic check: when one is due, the release offered if the prompt
  // rules allow it and it is not the one shown already; whether it was.
  // `stillShown` is asked after the waits.
  Task<bool> offerIfDue(std::function<bool()> stillShown);
  // The offered release's notes again, in the locale in effect, when the
  // backend still gives that release; whether they were replaced.
  Task<bool> refreshNotes(std::function<bool()> stillShown);

 private:
  StateContainer& _state;
  std::shared_ptr<UpdateServices> _services;
  std::function<void()> _onChange;
  // Shared with the dialog, which holds it weakly.
  std::shared_ptr<std::optional<AppVersion>> _version = std::make_shared<std::optional<AppVersion>>();
  std::shared_ptr<UpdateDialogController> _dialog;
  ListenHandle _dialogListener;
};

}  // namespace talpex
