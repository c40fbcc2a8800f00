#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"

namespace talpex::testkit {

// The test's side of the fake proxy core's script socket (the path the core
// finds in TALPEX_FAKE_CORE_SCRIPT), whoever started the core. Every call
// waits until the change is in force; a failed call throws.
class FakeCoreScriptClient {
 public:
  enum class Line { alive, dead, hold, slow };
  struct Observation {
    std::string tag;
    bool alive = true;
    std::int64_t delay = 0;
    std::string error{};
  };

  static constexpr const char* kVariable = "TALPEX_FAKE_CORE_SCRIPT";

  explicit FakeCoreScriptClient(std::string socketPath) : _socketPath(std::move(socketPath)) {}

  // Lines: how the next connections through an outbound tag are carried.
  void setLine(const std::string& tag, Line mode, int slowMs = 0);
  void failNext(const std::string& tag, int count);
  void release(const std::string& tag);
  // The observatory's view (the core's lags behind its lines; tests set it).
  void observe(const std::vector<Observation>& view);
  // A control method ("QueryStats", "GetOutboundStatus", "GetBalancerInfo",
  // "OverrideBalancerTarget") fails with a status, or stalls until the caller leaves.
  void failMethod(const std::string& method, int code, const std::string& message);
  void stallMethod(const std::string& method);
  void clearMethod(const std::string& method);
  // `count` counters named prefix + `padding` x's + index, each holding `value`.
  void addCounters(const std::string& prefix, int count, int padding = 0, std::int64_t value = 1);

  // What the core saw.
  Json state();
  std::string overrideTarget();
  int calls(const std::string& method);
  int connections(const std::string& inboundTag);      // accepted so far
  int openConnections(const std::string& inboundTag);  // open now
  int lineConnections(const std::string& outboundTag);

  // One raw script command; answers the reply without "ok".
  Json send(const Json& command);

  const std::string& socketPath() const { return _socketPath; }

 private:
  std::string _socketPath;
};

}  // namespace talpex::testkit
