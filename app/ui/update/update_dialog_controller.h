#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/features/update/data/app_version.h"
#include "app/l10n/ui_text.h"
#include "app/ui/update/update_services.h"

namespace talpex {

// The update dialog's own state; the release it shows is the host's.
struct UpdateDialogSnapshot {
  bool downloading = false;  // the download or the installer step runs
  double progress = 0;       // the fraction last shown
  // While downloading the line under the bar; afterwards the failure line.
  std::optional<UiText> statusText;

  bool operator==(const UpdateDialogSnapshot&) const = default;
};

// The update dialog's engine side, made by a host screen when it starts to
// offer a release and detached when the host removes the offer or goes. It
// never removes itself: not now is the host's. The release is read from the
// host at the press, so notes the host swaps in meanwhile leave the
// download alone. Engine loop; create() it.
class UpdateDialogController : public std::enable_shared_from_this<UpdateDialogController> {
 public:
  struct Options {
    Executor executor;
    std::shared_ptr<UpdateServices> services;
    // The release the host offers now; none once it has removed it.
    std::function<std::optional<AppVersion>()> record;
  };

  static std::shared_ptr<UpdateDialogController> create(Options options);

  const Observable<UpdateDialogSnapshot>& snapshot() const { return _page.snapshot(); }

  // The primary button.
  void update();
  // The host removed the dialog or went: a download that returns later
  // starts no installer and changes nothing.
  void detach();

 private:
  explicit UpdateDialogController(Options options) : _o(std::move(options)) {}

  Task<void> _handleUpdate();

  void _onProgress(std::int64_t received, std::int64_t total);
  void _publish() { _page.publish(); }

  Options _o;
  PageState<UpdateDialogSnapshot> _page;
};

}  // namespace talpex
