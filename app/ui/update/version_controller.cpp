/*
 * Runs the version screen's checks and the download and installation of the release found. A
 * successful check stores the release in `_latest`, and update() takes it from there, so nothing
 * can be installed before a check has found something. Both coroutines hold the controller alive,
 * change the page state and publish it, and stop after a wait if the page has been detached.
 */
#include "app/ui/update/version_controller.h"

#include <exception>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<VersionController> VersionController::create(Options options) {
  return std::shared_ptr<VersionController>(new VersionController(std::move(options)));
}

VersionController::VersionController(Options options) : _o(std::move(options)) {
  if (!_o.services) _o.services = UpdateServices::forProcess(*_o.state);
  _page.s.currentVersion = _o.services->localVersion();
  // Published at once, so the running version can be shown before open() starts a check.
  _page.publish();
}

void VersionController::open() {
  // A second call would start another check and replace the listener. After detach() the page
  // cannot be opened.
  if (_opened || !_page.shown()) return;
  _opened = true;
  // Only later changes count: the value present now is what the first check asks in.
  _localeListener = _o.state->effectiveLocale().listen([this](const Locale&, const Locale&) {
    if (_page.shown() && !_page.s.downloading && !_page.s.installing) spawn::start(_o.state->executor(), _checkUpdate());
  });
  spawn::start(_o.state->executor(), _checkUpdate());
}

void VersionController::detach() {
  // Hiding comes first: work already waiting sees the flag when it resumes and leaves the state
  // alone.
  _page.hide();
  _localeListener.reset();
}

void VersionController::check() {
  // A check clears `_latest` and the release texts, which the screen still needs while a download
  // or the installer runs.
  if (_page.shown() && !_page.s.downloading && !_page.s.installing) spawn::start(_o.state->executor(), _checkUpdate());
}

void VersionController::update() {
  if (_page.shown()) spawn::start(_o.state->executor(), _handleUpdate());
}

Task<void> VersionController::_checkUpdate() {
  auto self = shared_from_this();
  _page.s.view = update_view::CheckView::checking;
  // With the old release gone, update() does nothing until this check has found one.
  _latest.reset();
  _page.s.version.clear();
  _page.s.updateLog.clear();
  _page.s.errorText.reset();
  _publish();
  // The locale is remembered to recognise a late answer: if the check asked in one language and
  // another is in effect when it returns, the result is dropped.
  const Locale asked = _o.state->effectiveLocale().get();
  auto service = _o.services->checker(asked);
  // Never fails: a failure or the 12-s limit is a failed result.
  auto run = service->checkUpdate();
  const auto result = co_await std::move(run);
  // A check of another language is running beside this one; its result counts.
  if (!_page.shown() || !(_o.state->effectiveLocale().get() == asked)) co_return;
  auto outcome = update_view::checkView(result);
  _page.s.view = outcome.view;
  _latest = std::move(outcome.record);
  // For the other outcomes the texts stay empty, as cleared above.
  if (_latest) {
    _page.s.version = _latest->version;
    _page.s.updateLog = _latest->updateLog;
  }
  if (_page.s.view == update_view::CheckView::failed) _page.s.errorText = UiText::of("errorCheckFailed");
  _publish();
}

Task<void> VersionController::_handleUpdate() {
  auto self = shared_from_this();
  // Tested here and not in update(), so a second press that starts this task during a download
  // ends without effect.
  if (!_page.shown() || !_latest || _page.s.downloading || _page.s.installing) co_return;
  _page.s.downloading = true;
  _page.s.progress = 0;
  _page.s.errorText.reset();
  _publish();
  auto service = _o.services->installer();
  // download() takes the release by value, so it does not depend on `_latest` staying set.
  // Progress reaches the controller through a weak pointer.
  auto download = update_services::download(*service, *_latest, weak_from_this(), &VersionController::_onProgress);
  const auto path = co_await std::move(download);
  // Gone: the file stays as the download left it, and no installer starts.
  if (!_page.shown()) co_return;
  // Not published yet: the next snapshot carries either `installing` or the error along with it,
  // so the screen never sees a pause between the two stages.
  _page.s.downloading = false;
  std::exception_ptr failure = path.failure;
  if (!failure) {
    _page.s.installing = true;
    _publish();
    // On success the process ends once the installer has started.
    auto install = awaited::failure(service->runInstaller(*path.value));
    failure = co_await std::move(install);
    if (!_page.shown()) co_return;
    // Reached when the installer step returns while the page is still shown. The button becomes
    // available again, with an error if there was one.
    _page.s.installing = false;
  }
  // `_latest` is kept after a failure, so update() can try the same release again.
  if (failure) _page.s.errorText = UiText::of("errorDownloadFailed", {{"error", errors::describe(failure)}});
  _publish();
}

void VersionController::_onProgress(std::int64_t received, std::int64_t total) {
  // Drops events that arrive once the download is over or the page has gone.
  if (!_page.shown() || !_page.s.downloading) return;
  const auto p = update_view::fraction(received, total);
  if (!p) return;
  // Each event with a known size is published, without a minimum step: 25 of 100 gives 0.25, and
  // 26 of 100 then gives 0.26.
  _page.s.progress = *p;
  _publish();
}

void VersionController::_publish() {
  _page.publish();
}

}  // namespace talpex
