/*
 * Loads the account's devices, deletes one after a confirmation and publishes each change as a
 * whole snapshot. Private fields hold the state; _project() builds the snapshot from them and
 * reuses the row vector until _rowsChanged() drops it. Code that alters the devices or the running
 * delete therefore has to call _rowsChanged() before it publishes. Requests run in coroutines that
 * keep the controller alive and touch the page only while it is shown.
 */
#include "app/ui/account/device_list_controller.h"

#include <algorithm>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/ui/account/device_view.h"

namespace talpex {

std::shared_ptr<DeviceListController> DeviceListController::create(Options options) {
  return std::shared_ptr<DeviceListController>(new DeviceListController(std::move(options)));
}

void DeviceListController::start() {
  if (_started || !_page.shown()) return;
  _started = true;
  spawn::start(_o.state->executor(), loadDevices());
}

void DeviceListController::detach() {
  _page.hide();
  for (auto& timer : _toastTimers) timer->cancel();
  _toastTimers.clear();
}

void DeviceListController::retry() {
  // _loading is true from construction, so a retry before start() or during a load does nothing.
  if (_page.shown() && !_loading) spawn::start(_o.state->executor(), loadDevices());
}

Task<void> DeviceListController::loadDevices() {
  auto self = shared_from_this();
  _loading = true;
  _error.reset();
  _publish();
  auto account = std::make_shared<AuthRepository>(_o.state->apiClient(), _o.state->identity());
  auto list = awaited::outcome(account->getDevices());
  auto listed = co_await std::move(list);
  std::optional<DeviceListResponse>& answer = listed.value;
  if (!_page.shown()) co_return;
  _loading = false;
  if (answer) {
    _devices = std::move(answer->devices);
    _rowsChanged();
  } else {
    // _devices keeps its earlier content; the error phase takes precedence over it.
    _error = UiText::of("errorLoadDevices");
  }
  _publish();
}

void DeviceListController::askDelete(const std::string& hwid) {
  if (!_page.shown()) return;
  const auto found = std::find_if(_devices.begin(), _devices.end(), [&](const auto& d) { return d.hwid == hwid; });
  if (found == _devices.end()) return;
  // A copy, so the confirmation keeps its device even if a reload replaces the list.
  _deviceToDelete = *found;
  _publish();
}

void DeviceListController::cancelDelete() {
  if (!_page.shown() || !_deviceToDelete) return;
  _deviceToDelete.reset();
  _publish();
}

void DeviceListController::confirmDelete() {
  if (!_page.shown() || !_deviceToDelete) return;
  // Taken out before the publish, so the confirmation closes at once and a second confirm finds
  // nothing to delete.
  auto device = std::move(*_deviceToDelete);
  _deviceToDelete.reset();
  _publish();
  spawn::start(_o.state->executor(), _performDelete(std::move(device)));
}

Task<void> DeviceListController::_performDelete(DeviceInfo device) {
  auto self = shared_from_this();
  _deletingHwid = device.hwid;
  _rowsChanged();
  _publish();
  auto account = std::make_shared<AuthRepository>(_o.state->apiClient(), _o.state->identity());
  // Any answer counts: its success flag is not examined.
  auto remove = awaited::failure(account->deleteDevice(device.hwid));
  const std::exception_ptr failure = co_await std::move(remove);
  const bool deleted = !failure;
  if (deleted) {
    // The subscription's device count changed; reloaded also when the page has gone.
    spawn::start(_o.state->executor(), _o.state->subscription()->loadSubscription(true));
  }
  if (!_page.shown()) co_return;
  _deletingHwid.reset();
  // The rows are built again in the publish of _showToast(), after the erase below; a publish in
  // between would cache rows that still hold the device.
  _rowsChanged();
  if (deleted) {
    std::erase_if(_devices, [&](const DeviceInfo& d) { return d.hwid == device.hwid; });
    _showToast(UiText::of("deviceDeleted"), DeviceToast::Kind::success);
  } else {
    _showToast(UiText::of("errorDeleteFailed"), DeviceToast::Kind::error);
  }
}

void DeviceListController::_showToast(UiText text, DeviceToast::Kind kind) {
  _toast = DeviceToast{std::move(text), kind};
  _publish();
  // Spent timers are dropped here and not in their own callback, which would destroy the timer
  // while it runs.
  std::erase_if(_toastTimers, [](const auto& timer) { return !timer->armed(); });
  auto timer = std::make_unique<TickTimer>(_o.state->clock(), _o.state->executor());
  // Each toast's own timer clears whatever toast shows by then.
  timer->once(kToastFor, [this] {
    // With toasts at 0 s and 1 s, the first timer clears the second toast at 2 s, and the second
    // timer finds none at 3 s.
    if (!_page.shown() || !_toast) return;
    _toast.reset();
    _publish();
  });
  _toastTimers.push_back(std::move(timer));
}

DeviceListSnapshot DeviceListController::_project() {
  DeviceListSnapshot s;
  if (_loading) {
    s.phase = DeviceListSnapshot::Phase::loading;
  } else if (_error) {
    s.phase = DeviceListSnapshot::Phase::error;
    s.error = _error;
  } else if (_devices.empty()) {
    s.phase = DeviceListSnapshot::Phase::empty;
  } else {
    s.phase = DeviceListSnapshot::Phase::list;
  }
  // Built as a new vector and not altered in place, since earlier snapshots may still share the
  // old one.
  if (!_rows) {
    std::vector<DeviceRow> rows;
    rows.reserve(_devices.size());
    for (const auto& device : _devices) {
      rows.push_back(DeviceRow{device.hwid, device_view::displayName(device), device_view::formatDate(device.createdAt),
                               _deletingHwid && *_deletingHwid == device.hwid});
    }
    _rows = std::make_shared<const std::vector<DeviceRow>>(std::move(rows));
  }
  s.rows = _rows;
  if (_deviceToDelete) s.confirmName = device_view::displayName(*_deviceToDelete);
  s.toast = _toast;
  return s;
}

void DeviceListController::_publish() {
  auto next = _project();
  _page.publish(std::move(next));
}

}  // namespace talpex
