#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/vpn/core/core_control.h"

namespace talpex::testkit {

// A core control whose traffic stream the test drives: emit(stats) hands a
// sample to the current subscriber. Counts the streams opened and those
// still open; every other call answers nothing.
class FakeCoreControl final : public CoreControl {
 public:
  std::unique_ptr<TrafficSubscription> traffic(Executor executor, TrafficListener listener) override;
  Task<std::optional<std::int64_t>> probe(std::string tag, Duration limit, std::int64_t connectTimeoutMs,
                                          std::string url) override;
  Task<std::vector<std::pair<std::string, std::int64_t>>> recentDelays(std::vector<std::string> tags) override;
  Task<std::optional<std::string>> activeOutboundTag(Duration timeout) override;
  Task<void> selectOutbound(std::string selector, std::string tag) override;

  TrafficListener emit;
  int opened = 0;
  int live = 0;
};

}  // namespace talpex::testkit
