#pragma once
// The line monitor on the virtual clock against the fake core run on the
// adapter's own configuration, with nginx as the check server, a scripted
// network and a control that records (and on request holds) overrides.

#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/health/outbound_health_monitor.h"
#include "testing/fake_core_fixture.h"
#include "testing/net_namespace.h"
#include "testing/virtual_time_runner.h"
#include "tests/features/vpn/core/check_server.h"
#include "tests/features/vpn/core/core_itest_support.h"
#include "testing/xray_core_harness.h"

namespace talpex {

// What the scenarios read inside the monitor: a line's health record.
class OutboundHealthMonitorPeer {
 public:
  // The record of a main or alternative line; null when there is none.
  static std::shared_ptr<OutboundHealth> record(const OutboundHealthMonitor& monitor, const std::string& tag) {
    return monitor._lines.mainOrAlt(tag);
  }
};

}  // namespace talpex

namespace talpex::monitortest {

using namespace std::chrono_literals;
using testkit::FakeCoreFixture;
using Line = FakeCoreFixture::Line;

// Virtual seconds since the monitor started, and what happened then.
struct Event {
  double at = 0;
  std::string what;
  bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.at << "s " << e.what; }

// The core's control, recording every override that took ("override <tag>")
// and failed ("override failed <tag>"); overrides of a held tag wait until
// it is released.
class WatchedControl final : public CoreControl {
 public:
  WatchedControl(CoreControl& inner, std::function<void(std::string)> note) : _inner(inner), _note(std::move(note)) {}

  std::unique_ptr<TrafficSubscription> traffic(Executor executor, TrafficListener listener) override {
    return _inner.traffic(std::move(executor), std::move(listener));
  }
  Task<std::optional<std::int64_t>> probe(std::string tag, Duration limit, std::int64_t connectTimeoutMs,
                                          std::string url) override {
    ++probes[tag];
    InFlight mark(_probing[tag]);
    auto call = _inner.probe(tag, limit, connectTimeoutMs, std::move(url));
    co_return co_await std::move(call);
  }
  Task<std::vector<std::pair<std::string, std::int64_t>>> recentDelays(std::vector<std::string> tags) override {
    InFlight mark(_calls);
    auto call = _inner.recentDelays(std::move(tags));
    co_return co_await std::move(call);
  }
  Task<std::optional<std::string>> activeOutboundTag(Duration timeout) override {
    InFlight mark(_calls);
    auto call = _inner.activeOutboundTag(timeout);
    co_return co_await std::move(call);
  }
  Task<void> selectOutbound(std::string selector, std::string tag) override {
    if (auto it = _held.find(tag); it != _held.end()) {
      auto gate = it->second;
      const Executor executor = co_await asio::this_coro::executor;
      co_await gate->wait(executor, asio::use_awaitable);
    }
    InFlight mark(_calls);
    try {
      auto call = _inner.selectOutbound(std::move(selector), tag);
      co_await std::move(call);
    } catch (...) {
      _note("override failed " + tag);
      throw;
    }
    _note("override " + tag);
  }

  // No call is in flight but probes of `heldLines` (lines the core holds).
  bool settled(const std::set<std::string>& heldLines) const {
    if (_calls != 0) return false;
    for (const auto& [tag, n] : _probing) {
      if (n != 0 && heldLines.count(tag) == 0) return false;
    }
    return true;
  }

  void hold(const std::string& tag) { _held[tag] = std::make_shared<OneShotWaiter>(); }
  void release(const std::string& tag) {
    if (auto it = _held.find(tag); it != _held.end()) {
      it->second->wake();
      _held.erase(it);
    }
  }

  std::map<std::string, int> probes;

 private:
  struct InFlight {
    explicit InFlight(int& n) : count(n) { ++count; }
    ~InFlight() { --count; }
    int& count;
  };

  CoreControl& _inner;
  std::function<void(std::string)> _note;
  std::map<std::string, std::shared_ptr<OneShotWaiter>> _held;
  std::map<std::string, int> _probing;
  int _calls = 0;
};

// What the creator's reachability and IPv6 checks answer, with call counts.
struct ScriptedNetwork {
  Clock* clock = nullptr;
  bool online = true;     // the quick check
  bool reachable = true;  // the thorough check
  bool ipv6 = true;
  Duration thoroughTakes{};  // virtual time a thorough check takes
  int quickCalls = 0;
  int thoroughCalls = 0;
  int ipv6Calls = 0;
};

inline Task<bool> scriptedOnline(std::shared_ptr<ScriptedNetwork> n, bool thorough) {
  if (!thorough) {
    ++n->quickCalls;
    co_return n->online;
  }
  ++n->thoroughCalls;
  if (n->thoroughTakes > Duration::zero()) {
    auto sleep = n->clock->sleepFor(n->thoroughTakes);
    co_await std::move(sleep);
  }
  co_return n->online && n->reachable;
}

inline Task<bool> scriptedIpv6(std::shared_ptr<ScriptedNetwork> n) {
  ++n->ipv6Calls;
  co_return n->ipv6;
}

class MonitorScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::net_namespace::enterPrivate();
    check = std::make_unique<coretest::CheckServer>();
    check->ca.trustIn(h.tls);
    h.tls.set_verify_mode(asio::ssl::verify_peer);
    UiLog::configure({logDir / "log"}, loop.clock);
    network->clock = &loop.clock;
  }

  void TearDown() override {
    if (monitor) monitor->stop();
    // Let probes in flight end at their own limits before the loop goes.
    for (int i = 0; i < 3; ++i) advance(20s);
    UiLog::restoreDefaults();
  }

  // Generates the configuration of `nodes` (the first is the chosen one)
  // and runs the fake core on it.
  void startCore(const std::vector<VpnNode>& nodes) {
    family = nodes;
    const std::string config = loop.run(h.core->generateConfig(nodes[0], nodes)).dump();
    core = std::make_unique<FakeCoreFixture>(config);
    core->start();
  }

  HealthMonitorSetup setup() {
    const MonitorPlan plan = h.core->monitorPlan(family[0], family);
    HealthMonitorSetup s;
    s.canSwitch = !plan.locked;
    s.mainTags = plan.tags;
    s.altTags = h.core->altProtocolTags(family[0]);
    s.cdnTags = h.core->cdnFallbackTags(family[0]);
    control = std::make_unique<WatchedControl>(h.core->control(), [this](std::string what) { note(what); });
    s.control = control.get();
    s.isOnline = [n = network](bool thorough) { return scriptedOnline(n, thorough); };
    s.hasUsableIpv6 = [n = network] { return scriptedIpv6(n); };
    s.isV6Tag = [c = h.core.get()](const std::string& tag) { return c->parseOutboundTag(tag).addressFamily == "v6"; };
    s.onAlert = [this](const std::string& text) { note("alert " + text); };
    s.onCdnChanged = [this](bool via) { note(via ? "cdn on" : "cdn off"); };
    s.onAllLinesDown = [this] { note("all lines down"); };
    s.onTempAutoChanged = [this](bool on) { note(on ? "temp auto on" : "temp auto off"); };
    return s;
  }

  void startMonitor(HealthMonitorSetup s) {
    auto make = outbound_health_monitor::factory(loop.io.get_executor(), loop.clock, telemetry,
                                                 check->url("/generate_204"), [this](const std::string& line) {
                                                   debug.push_back({seconds(), line});
                                                 });
    monitor = std::dynamic_pointer_cast<OutboundHealthMonitor>(make(std::move(s)));
    ASSERT_TRUE(monitor);
    origin = loop.clock.steadyNow();
    originStamp = time_stamp::localIso8601(loop.clock.wallNow());
    monitor->start();
  }
  void startMonitor() { startMonitor(setup()); }

  // Lines of the fake core; a held line's probes may wait for virtual time.
  void setLine(const std::string& tag, Line mode) {
    core->setLine(tag, mode);
    if (mode == Line::hold) {
      heldLines.insert(tag);
    } else {
      heldLines.erase(tag);
    }
  }
  void advance(Duration d) {
    testkit::advanceWithSockets(loop.io, loop.clock, d, [this] { return !control || control->settled(heldLines); });
  }
  // Runs on to virtual second `at` after the monitor's start.
  void runTo(double at) {
    const auto target = origin + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(at));
    if (target > loop.clock.steadyNow()) advance(target - loop.clock.steadyNow());
  }

  double seconds() const { return std::chrono::duration<double>(loop.clock.steadyNow() - origin).count(); }
  void note(const std::string& what) { events.push_back({seconds(), what}); }

  // The events whose text begins with `prefix`.
  std::vector<Event> eventsOf(const std::string& prefix) const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.what.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  std::vector<Event> debugOf(const std::string& prefix) const {
    std::vector<Event> out;
    for (const Event& e : debug) {
      if (e.what.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

  // Starts the diagnostic log afresh (for a table of runs in one test).
  void clearLog() {
    UiLog::restoreDefaults();
    std::filesystem::remove_all(logDir / "log");
    UiLog::configure({logDir / "log"}, loop.clock);
  }

  // The diagnostic log's lines, at the virtual second of their stamps.
  std::vector<Event> logLines() const {
    std::vector<Event> out;
    std::istringstream in(testkit::readFile(logDir / "log" / "ui.log"));
    for (std::string line; std::getline(in, line);) {
      const auto end = line.find("] ");
      if (line.empty() || line[0] != '[' || end == std::string::npos) continue;
      out.push_back({stampSeconds(line.substr(1, end - 1)) - stampSeconds(originStamp), line.substr(end + 2)});
    }
    return out;
  }
  std::vector<Event> logOf(const std::string& prefix) const {
    std::vector<Event> out;
    for (const Event& e : logLines()) {
      if (e.what.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  // Seconds of a local stamp (YYYY-MM-DDTHH:MM:SS.mmm[uuu]) on a scale of its own.
  static double stampSeconds(const std::string& stamp) {
    std::tm tm{};
    std::istringstream in(stamp);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
    double fraction = 0;
    if (const auto dot = stamp.find('.'); dot != std::string::npos) fraction = std::stod("0" + stamp.substr(dot));
    return static_cast<double>(timegm(&tm)) + fraction;
  }

  Json report() {
    NodeTelemetry::SnapshotInputs in;
    in.tagParser = [](std::string_view tag) { return NodeTelemetry::splitTag(tag); };
    return telemetry.snapshotPayloadAndReset(in).value_or(Json::object());
  }

  coretest::Loop loop;
  coretest::XrayCoreHarness h{loop.clock};
  testkit::TempDir logDir{"talpex-monitor-log"};
  std::unique_ptr<coretest::CheckServer> check;
  std::vector<VpnNode> family;
  std::set<std::string> heldLines;
  std::unique_ptr<FakeCoreFixture> core;
  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
  NodeTelemetry telemetry{loop.clock};
  std::unique_ptr<WatchedControl> control;
  std::shared_ptr<OutboundHealthMonitor> monitor;
  SteadyTime origin{};
  std::string originStamp;
  std::vector<Event> events;
  std::vector<Event> debug;
};

}  // namespace talpex::monitortest
