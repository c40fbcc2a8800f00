#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/auth/data/device_records.h"
#include "app/features/providers/state_container.h"
#include "app/l10n/ui_text.h"

namespace talpex {

// One device as its row shows it.
struct DeviceRow {
  std::string hwid;
  UiText name;
  std::string date;  // "YYYY-MM-DD" or "--"
  bool deleting = false;

  bool operator==(const DeviceRow&) const = default;
};

// The toast over the bottom of the list: a finished delete (green) or a
// failed one (red).
struct DeviceToast {
  enum class Kind { success, error };

  UiText text;
  Kind kind = Kind::success;

  bool operator==(const DeviceToast&) const = default;
};

struct DeviceListSnapshot {
  // In this order of precedence: the first load, its failure, no devices, the list.
  enum class Phase { loading, error, empty, list };

  Phase phase = Phase::loading;
  std::optional<UiText> error;
  // In the backend's order; never null. Shared: a change of the card or the
  // toast hands on the same rows, so the page never copies 50 of them for it.
  std::shared_ptr<const std::vector<DeviceRow>> rows = std::make_shared<const std::vector<DeviceRow>>();
  // The delete confirmation's device name; none: no confirmation.
  std::optional<UiText> confirmName;
  std::optional<DeviceToast> toast;

  bool operator==(const DeviceListSnapshot&) const = default;
};

// The device list's engine side: the list, its retry, and a delete after a
// confirmation. A successful delete removes the rows of that device without
// asking for the list again and reloads the subscription (its device count),
// the previous value kept meanwhile, even when the page has gone. Engine
// loop; create() it, then start().
class DeviceListController : public std::enable_shared_from_this<DeviceListController> {
 public:
  static constexpr auto kToastFor = std::chrono::seconds(2);

  struct Options {
    StateContainer* state = nullptr;  // must outlive the controller
  };

  static std::shared_ptr<DeviceListController> create(Options options);

  const Observable<DeviceListSnapshot>& snapshot() const { return _page.snapshot(); }

  // The first load. Once.
  void start();
  void detach();

  void retry();
  void askDelete(const std::string& hwid);
  void cancelDelete();
  // Clears the confirmation, then deletes its device.
  void confirmDelete();

  // What start() and retry() run.
  Task<void> loadDevices();

 private:
  explicit DeviceListController(Options options) : _o(std::move(options)) {}

  Task<void> _performDelete(DeviceInfo device);
  void _showToast(UiText text, DeviceToast::Kind kind);
  DeviceListSnapshot _project();
  void _rowsChanged() { _rows.reset(); }
  void _publish();

  Options _o;
  PageState<DeviceListSnapshot> _page;
  bool _started = false;
  bool _loading = true;
  std::optional<UiText> _error;
  std::vector<DeviceInfo> _devices;
  std::optional<std::string> _deletingHwid;  // the latest delete only
  std::optional<DeviceInfo> _deviceToDelete;
  std::optional<DeviceToast> _toast;
  std::vector<std::unique_ptr<TickTimer>> _toastTimers;
  // The rows as last projected; null once the devices or the delete changed.
  std::shared_ptr<const std::vector<DeviceRow>> _rows;
};

}  // namespace talpex
