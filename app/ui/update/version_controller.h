#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/features/providers/state_container.h"
#include "app/features/update/data/app_version.h"
#include "app/l10n/ui_text.h"
#include "app/ui/update/update_services.h"
#include "app/ui/update/update_view.h"

namespace talpex {

// What the version screen shows.
struct VersionSnapshot {
  std::string currentVersion;  // the running version, without the build number
  update_view::CheckView view = update_view::CheckView::checking;
  // The newer release (view `available`).
  std::string version;
  std::string updateLog;
  bool downloading = false;
  double progress = 0;  // 0 to 1
  // The failure of the last check or download.
  std::optional<UiText> errorText;
  // The installer step of a finished download runs: `updateNow` stays off.
  bool installing = false;

  bool operator==(const VersionSnapshot&) const = default;
};

// The version screen's engine side: a check when the page opens and at each
// change of the locale in effect (not while a download runs), and the
// download and installer step of the release found. Engine loop; create()
// it, since the work it starts holds it.
class VersionController : public std::enable_shared_from_this<VersionController> {
 public:
  struct Options {
    StateContainer* state = nullptr;  // must outlive the controller
    // Null: UpdateServices::forProcess.
    std::shared_ptr<UpdateServices> services;
  };

  static std::shared_ptr<VersionController> create(Options options);

  const Observable<VersionSnapshot>& snapshot() const { return _page.snapshot(); }

  // The page is shown: the first check and the locale listener. Once.
  void open();
  // The page is gone: nothing that arrives later changes it, and a
  // download that returns then starts no installer.
  void detach();

  // `checkUpdate` and `retry`.
  void check();
  // `updateNow`.
  void update();

 private:
  explicit VersionController(Options options);

  // The steps the intents start.
  Task<void> _checkUpdate();
  Task<void> _handleUpdate();

  void _onProgress(std::int64_t received, std::int64_t total);
  void _publish();

  Options _o;
  PageState<VersionSnapshot> _page;
  std::optional<AppVersion> _latest;
  ListenHandle _localeListener;
  bool _opened = false;
};

}  // namespace talpex
