/*
 * Carries one press of the update button through download and installer, publishing the dialog's
 * state at each stage. Progress events come back through a weak pointer and move the bar while the
 * download runs. The page's shown flag is checked again after each wait, because detach() may have
 * cleared it meanwhile.
 */
#include "app/ui/update/update_dialog_controller.h"

#include <exception>
#include <string>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"
#include "app/ui/update/update_view.h"

namespace talpex {
namespace update_dialog_controller_internal {

UiText percentText(int percent) { return UiText::of("downloadingWithPercent", {{"percent", std::to_string(percent)}}); }

}  // namespace update_dialog_controller_internal

std::shared_ptr<UpdateDialogController> UpdateDialogController::create(Options options) {
  return std::shared_ptr<UpdateDialogController>(new UpdateDialogController(std::move(options)));
}

void UpdateDialogController::update() {
  if (_page.shown() && !_page.s.downloading) spawn::start(_o.executor, _handleUpdate());
}

void UpdateDialogController::detach() { _page.hide(); }

Task<void> UpdateDialogController::_handleUpdate() {
  // Keeps the controller alive across the waits, even if the host lets go of it.
  auto self = shared_from_this();
  const auto record = _o.record ? _o.record() : std::nullopt;
  // Checked again because update() looked before starting this task. No record means the host has
  // withdrawn the release, and the state stays untouched.
  if (!_page.shown() || _page.s.downloading || !record) co_return;
  _page.s.downloading = true;
  _page.s.progress = 0;
  _page.s.statusText = update_dialog_controller_internal::percentText(0);
  _publish();
  // The service is held in this coroutine because download() takes it by reference and the
  // installer step uses it again.
  auto service = _o.services->installer();
  auto download = update_services::download(*service, *record, weak_from_this(), &UpdateDialogController::_onProgress);
  const auto path = co_await std::move(download);
  if (!_page.shown()) co_return;
  std::exception_ptr failure = path.failure;
  if (!failure) {
    // The bar keeps its last value.
    _page.s.statusText = UiText::of("preparingInstall");
    _publish();
    // On success the process ends once the installer has started.
    auto install = awaited::failure(service->runInstaller(*path.value));
    failure = co_await std::move(install);
  }
  // After a success `downloading` stays true, so another press starts nothing.
  if (!_page.shown() || !failure) co_return;
  // The failure's own words are not shown.
  _page.s.downloading = false;
  _page.s.progress = 0;
  _page.s.statusText = UiText::of("errorDownloadRetry");
  _publish();
}

void UpdateDialogController::_onProgress(std::int64_t received, std::int64_t total) {
  // An event arriving after a failure has reset the bar must not move it again.
  if (!_page.shown() || !_page.s.downloading) return;
  // Small moves publish nothing: with 0.50 shown, 505 of 1000 is dropped and 520 of 1000 gives
  // 0.52 and 52 percent.
  const auto step = update_view::dialogStep(_page.s.progress, received, total);
  if (!step) return;
  _page.s.progress = step->progress;
  _page.s.statusText = update_dialog_controller_internal::percentText(step->percent);
  _publish();
}

}  // namespace talpex
