#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/utils/debug_console.h"
#include "app/features/announcement/data/announcement.h"
#include "app/features/providers/state_container.h"
#include "app/platform/url_launcher.h"

namespace talpex {

class AppShell;

// The announcement dialog open over the window, if any.
struct AnnouncementDialogSnapshot {
  enum class Kind { none, list, detail };
  Kind kind = Kind::none;
  std::vector<Announcement> rows;       // the list, in the backend's order
  std::optional<Announcement> detail;   // the detail's announcement
  bool actionAllowed = false;           // the detail offers `viewDetails`
  std::uint64_t opening = 0;            // grows with every dialog opened

  bool operator==(const AnnouncementDialogSnapshot&) const = default;
};

// The announcements' list and detail dialogs of one window, at most one
// open at a time. Each show marks what it shows as seen first (not
// awaited: the seen set changes at once, so the header's dot goes in the
// same round) and completes when its dialog closes, however it closes; a
// replacement of every page by the sign-in page closes it too. Engine loop;
// create() it, or of() for the shell's window.
class AnnouncementDialogs : public std::enable_shared_from_this<AnnouncementDialogs> {
 public:
  struct Options {
    StateContainer* state = nullptr;  // must outlive the dialogs
    UrlLauncher* urls = nullptr;      // must outlive the dialogs
    std::string siteUrl;              // the site's base address; empty: the build setting
    DebugConsole console;
  };

  static std::shared_ptr<AnnouncementDialogs> create(Options options);
  // The window's dialogs, made on first use over the shell's parts; they
  // end with the engine.
  static std::shared_ptr<AnnouncementDialogs> of(AppShell& shell);

  const Observable<AnnouncementDialogSnapshot>& snapshot() const { return _snapshot; }

  Task<void> showDetail(Announcement announcement);
  Task<void> showList(std::vector<Announcement> announcements);

  // Intents of the open dialog.
  void close();
  // A row of the list: the list closes, then that detail opens in its place.
  void pickRow(std::int64_t id);
  // The detail's action: the dialog closes, then its page opens.
  void viewDetails();
  // Closes any open dialog (its task completes); the sign-in page replaces
  // every page.
  void closeAll() { close(); }
  // The window's view has gone.
  void detach() { closeAll(); }

 private:
  explicit AnnouncementDialogs(Options options) : _o(std::move(options)) {}

  Task<void> _open(AnnouncementDialogSnapshot dialog);
  // The action's opening.
  Task<void> _launch(Announcement announcement);
  void _markSeen(std::set<std::int64_t> ids);

  Options _o;
  Observable<AnnouncementDialogSnapshot> _snapshot;
  std::shared_ptr<OneShotWaiter> _closed;  // the open dialog's
};

}  // namespace talpex
