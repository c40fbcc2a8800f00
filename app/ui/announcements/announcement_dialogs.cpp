/*
 * Shows one announcement or a list of them as a modal dialog, held as a snapshot whose kind says
 * what is open. Showing marks the announcements seen, replaces the open dialog and suspends the
 * caller until close() wakes its waiter. Picking a row or following the action closes the dialog
 * first and goes on in a new coroutine. of() keeps one instance per shell and removes it at the
 * engine's teardown.
 */
#include "app/ui/announcements/announcement_dialogs.h"

#include <map>
#include <utility>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/ui/announcements/announcement_action.h"
#include "app/ui/frame/site_pages.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/engine.h"

namespace talpex {
namespace announcement_dialogs_internal {

// The window's dialogs by shell; engine loop only.
std::map<const AppShell*, std::shared_ptr<AnnouncementDialogs>>& byShell() {
  static std::map<const AppShell*, std::shared_ptr<AnnouncementDialogs>> dialogs;
  return dialogs;
}

}  // namespace announcement_dialogs_internal

std::shared_ptr<AnnouncementDialogs> AnnouncementDialogs::create(Options options) {
  return std::shared_ptr<AnnouncementDialogs>(new AnnouncementDialogs(std::move(options)));
}

std::shared_ptr<AnnouncementDialogs> AnnouncementDialogs::of(AppShell& shell) {
  auto& dialogs = announcement_dialogs_internal::byShell();
  auto found = dialogs.find(&shell);
  if (found != dialogs.end()) return found->second;
  Engine& engine = shell.engine();
  Options o;
  o.state = &engine.state();
  o.urls = shell.native().urlLauncher.get();
  o.console = engine.console();
  auto made = create(std::move(o));
  dialogs.emplace(&shell, made);
  // Weak, so that the navigator's hook does not keep the dialogs alive after teardown has dropped
  // them from the map.
  std::weak_ptr<AnnouncementDialogs> weak = made;
  shell.navigator().beforeSignInPage([weak] {
    if (auto open = weak.lock()) open->closeAll();
  });
  // The shell's address serves only as a key here and is not followed.
  engine.onTeardown([key = &shell] {
    auto& all = announcement_dialogs_internal::byShell();
    if (auto it = all.find(key); it != all.end()) {
      it->second->closeAll();
      all.erase(it);
    }
  });
  return made;
}

Task<void> AnnouncementDialogs::showDetail(Announcement announcement) {
  // Done before the dialog opens, since the wait on _open() ends only once it is closed.
  _markSeen({announcement.id});
  AnnouncementDialogSnapshot dialog;
  dialog.kind = AnnouncementDialogSnapshot::Kind::detail;
  // Read before the announcement is moved into the dialog on the next line.
  dialog.actionAllowed = announcement.hasAction();
  dialog.detail = std::move(announcement);
  auto open = _open(std::move(dialog));
  co_await std::move(open);
}

Task<void> AnnouncementDialogs::showList(std::vector<Announcement> announcements) {
  std::set<std::int64_t> ids;
  for (const auto& a : announcements) ids.insert(a.id);
  _markSeen(std::move(ids));
  AnnouncementDialogSnapshot dialog;
  dialog.kind = AnnouncementDialogSnapshot::Kind::list;
  dialog.rows = std::move(announcements);
  auto open = _open(std::move(dialog));
  co_await std::move(open);
}

void AnnouncementDialogs::_markSeen(std::set<std::int64_t> ids) {
  // Not awaited: the set changes at once; a store failure is only logged.
  auto console = _o.console;
  spawn::start(_o.state->executor(),
               spawn::invoke([seen = _o.state->announcementSeen(), ids = std::move(ids), console]() -> Task<void> {
                 try {
                   auto mark = seen->markSeen(ids);
                   co_await std::move(mark);
                 } catch (...) {
                   debug_console::say(console, "announcements: marking seen failed: " +
                                                   errors::describe(std::current_exception()));
                 }
               }));
}

Task<void> AnnouncementDialogs::_open(AnnouncementDialogSnapshot dialog) {
  auto self = shared_from_this();
  // The dialogs are modal: one open closes what was there.
  close();
  // Held by this coroutine too, since close() takes the waiter out of _closed.
  auto closed = std::make_shared<OneShotWaiter>();
  _closed = closed;
  // Goes up by one per opening and survives closing: 3 stays 3 when closed and the next dialog is
  // 4, so the same announcement opened twice still gives two different snapshots.
  dialog.opening = _snapshot.get().opening + 1;
  _snapshot.set(std::move(dialog));
  co_await closed->wait(_o.state->executor(), asio::use_awaitable);
}

void AnnouncementDialogs::close() {
  // Emptied first, so a close() called again from a snapshot listener finds no waiter to wake
  // twice.
  auto closed = std::exchange(_closed, nullptr);
  if (_snapshot.get().kind != AnnouncementDialogSnapshot::Kind::none) {
    AnnouncementDialogSnapshot none;
    none.opening = _snapshot.get().opening;
    _snapshot.set(std::move(none));
  }
  // Comes last, when the snapshot already shows no dialog to whoever resumes.
  if (closed) closed->wake();
}

void AnnouncementDialogs::pickRow(std::int64_t id) {
  const auto& shown = _snapshot.get();
  if (shown.kind != AnnouncementDialogSnapshot::Kind::list) return;
  std::optional<Announcement> picked;
  for (const auto& a : shown.rows) {
    // Copied, as close() replaces the snapshot that `shown` refers to. With duplicate ids the last
    // one wins.
    if (a.id == id) picked = a;
  }
  if (!picked) return;
  close();
  spawn::start(_o.state->executor(), showDetail(std::move(*picked)));
}

void AnnouncementDialogs::viewDetails() {
  const auto& shown = _snapshot.get();
  if (shown.kind != AnnouncementDialogSnapshot::Kind::detail || !shown.actionAllowed || !shown.detail) return;
  // Copied before close() for the same reason as in pickRow().
  Announcement announcement = *shown.detail;
  close();
  spawn::start(_o.state->executor(), _launch(std::move(announcement)));
}

Task<void> AnnouncementDialogs::_launch(Announcement announcement) {
  auto self = shared_from_this();
  SitePages::TokenSource tokens = [account = _o.state->authRepository()] { return account->getSsoToken(); };
  // launch() takes the pages by reference, so this coroutine holds them until it has finished.
  auto site = _o.siteUrl.empty() ? std::make_shared<SitePages>(*_o.urls, std::move(tokens))
                                 : std::make_shared<SitePages>(*_o.urls, _o.siteUrl, std::move(tokens));
  auto console = _o.console;
  auto open = announcement_action::launch(announcement.actionUrl.value_or(""), *_o.urls, *site,
                                          [console](const std::string& error) {
                                            debug_console::say(console, "SSO token error: " + error);
                                          });
  co_await std::move(open);
}

}  // namespace talpex
