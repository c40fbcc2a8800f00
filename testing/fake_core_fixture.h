#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

// The fake proxy core (testing/fake-core) run as a child of the test on a
// configuration, with its script socket. Its ports are the configuration's
// own (the product's fixed ports): start it after net_namespace::enterPrivate().
// Every script call waits until the change is in force; a failed call throws.
class FakeCoreFixture {
 public:
  enum class Line { alive, dead, hold, slow };
  struct Observation {
    std::string tag;
    bool alive = true;
    std::int64_t delay = 0;
    std::string error{};
  };

  // `config` is the configuration text (as XrayCore::generateConfig gives it).
  explicit FakeCoreFixture(std::string config);
  ~FakeCoreFixture();
  FakeCoreFixture(const FakeCoreFixture&) = delete;
  FakeCoreFixture& operator=(const FakeCoreFixture&) = delete;

  // Starts the core and waits until its control API (when it has one) and
  // its script answer. Throws with the core's output when it does not come up.
  void start();
  // Stops it (SIGTERM); start() runs it again on the same configuration.
  void stop();
  bool running();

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

  std::string output() const { return readFile(_dir.file("core.log")); }
  std::string configPath() const { return _dir.file("config.json"); }

  static std::string program();

 private:
  TempDir _dir{"talpex-fake-core"};
  std::string _config;
  std::string _socketPath;
  std::unique_ptr<ChildProcess> _process;
};

}  // namespace talpex::testkit
