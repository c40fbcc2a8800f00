#include "app/ui/update/version_controller.h"

#include <exception>
#include <utility>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<VersionController> VersionController::create(Options options) {
  return std::shared_ptr<VersionController>(new VersionController(std::move(options)));
}

VersionController::VersionController(Options options) : _o(std::move(options)) {
  if (!_o.services) _o.services = UpdateServices::forProcess(*_o.state);
  _s.currentVersion = _o.services->localVersion();
  _snapshot.set(_s);
}

void VersionController::open() {
  if (_opened || !_shown) return;
  _opened = true;
  // Only later changes count: the value present now is what the first check asks in.
  _localeListener = _o.state->effectiveLocale().listen([this](const Locale&, const Locale&) {
    if (_shown && !_s.downloading && !_s.installing) spawn::start(_o.state->executor(), _checkUpdate());
  });
  spawn::start(_o.state->executor(), _checkUpdate());
}

void VersionController::detach() {
  _shown = false;
  _localeListener.reset();
}

void VersionController::check() {
  if (_shown && !_s.downloading && !_s.installing) spawn::start(_o.state->executor(), _checkUpdate());
}

void VersionController::update() {
  if (_shown) spawn::start(_o.state->executor(), _handleUpdate());
}

Task<void> VersionController::_checkUpdate() {
  auto self = shared_from_this();
  _s.view = update_view::CheckView::checking;
  _latest.reset();
  _s.version.clear();
  _s.updateLog.clear();
  _s.errorText.reset();
  _publish();
  const Locale asked = _o.state->effectiveLocale().get();
  auto service = _o.services->checker(asked);
  // Never fails: a failure or the 12-s limit is a failed result.
  auto run = service->checkUpdate();
  const auto result = co_await std::move(run);
  // A check of another language is running beside this one; its result counts.
  if (!_shown || !(_o.state->effectiveLocale().get() == asked)) co_return;
  auto outcome = update_view::checkView(result);
  _s.view = outcome.view;
  _latest = std::move(outcome.record);
  if (_latest) {
    _s.version = _latest->version;
    _s.updateLog = _latest->updateLog;
  }
  if (_s.view == update_view::CheckView::failed) _s.errorText = UiText::of("errorCheckFailed");
  _publish();
}

Task<void> VersionController::_handleUpdate() {
  auto self = shared_from_this();
  if (!_shown || !_latest || _s.downloading || _s.installing) co_return;
  _s.downloading = true;
  _s.progress = 0;
  _s.errorText.reset();
  _publish();
  auto service = _o.services->installer();
  std::weak_ptr<VersionController> weak = weak_from_this();
  std::exception_ptr failure;
  std::string path;
  try {
    auto download = service->downloadUpdate(*_latest, [weak](std::int64_t received, std::int64_t total) {
      if (auto me = weak.lock()) me->_onProgress(received, total);
    });
    path = co_await std::move(download);
  } catch (...) {
    failure = std::current_exception();
  }
  // Gone: the file stays as the download left it, and no installer starts.
  if (!_shown) co_return;
  _s.downloading = false;
  if (!failure) {
    _s.installing = true;
    _publish();
    try {
      // On success the process ends once the installer has started.
      auto install = service->runInstaller(path);
      co_await std::move(install);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!_shown) co_return;
    _s.installing = false;
  }
  if (failure) _s.errorText = UiText::of("errorDownloadFailed", {{"error", errors::describe(failure)}});
  _publish();
}

void VersionController::_onProgress(std::int64_t received, std::int64_t total) {
  if (!_shown || !_s.downloading) return;
  const auto p = update_view::fraction(received, total);
  if (!p) return;
  _s.progress = *p;
  _publish();
}

void VersionController::_publish() {
  if (_s != _snapshot.get()) _snapshot.set(_s);
}

}  // namespace talpex
