#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/features/vpn/core/core_control.h"

namespace talpex {

// What the creator of a connection's line monitor hands it: the lines, the
// core's control and the callbacks it reports through. The monitor's own
// surroundings (loop, clock, counters, check URL, debug sink) come with the
// factory that makes it.
struct HealthMonitorSetup {
  bool canSwitch = true;  // false when the user locked a protocol
  std::vector<std::string> mainTags;
  std::vector<std::string> altTags;
  std::vector<std::string> cdnTags;
  CoreControl* control = nullptr;  // the active core's; lives for the process

  // Given when the core offers CDN lines (it always does); errors count as
  // online and as a usable IPv6 path.
  std::function<Task<bool>(bool thorough)> isOnline;
  std::function<Task<bool>()> hasUsableIpv6;
  std::function<bool(const std::string& tag)> isV6Tag;

  std::function<void(const std::string& text)> onAlert;
  std::function<void(bool viaCdn)> onCdnChanged;
  std::function<void()> onAllLinesDown;
  std::function<void(bool on)> onTempAutoChanged;
};

// One connection's line monitor as the tunnel state machine drives it: started
// once, stopped once, never restarted.
class HealthMonitor {
 public:
  virtual ~HealthMonitor() = default;
  virtual void start() = 0;
  // After stop no callback runs and nothing more reaches the core.
  virtual void stop() = 0;
};

using HealthMonitorFactory = std::function<std::shared_ptr<HealthMonitor>(HealthMonitorSetup)>;

}  // namespace talpex
