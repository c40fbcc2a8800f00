/*
 * Runs NetReachability against loopback servers in a private network namespace, with a virtual
 * clock behind its time limits. A test gives configure up to two waves of addresses and an
 * interface lister, then passes a task to run, which lets the sockets go quiet in real time before
 * each step of virtual time. The servers answer one byte, close, stay silent or never complete a
 * connect, so a test can check both the answer and the virtual time spent on it. The settings are
 * shared by the whole class, so each test installs its own and the defaults come back afterwards.
 */
#include "app/features/vpn/health/net_reachability.h"

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "testing/full_backlog_listener.h"
#include "testing/loop_pump.h"
#include "testing/net_namespace.h"
#include "testing/nginx_fixture.h"
#include "testing/scripted_server.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"

namespace talpex {

// Passes hand-written checks straight to _anyOf, so the rules of a single wave can be tested
// without sockets or addresses.
class NetReachabilityPeer {
 public:
  static Task<bool> anyOf(std::vector<NetReachability::Check> checks) {
    return NetReachability::_anyOf(std::move(checks));
  }
};

namespace net_reachability_itest {

namespace {

using namespace std::chrono_literals;
using testkit::ScriptedServer;

// A colon marks the text as IPv6. Only the IPv4 branch sets length; an IPv6 entry keeps the
// default of InterfaceAddress. Give it numeric literals, since inet_pton resolves no names.
InterfaceAddress address(const std::string& name, const std::string& text) {
  InterfaceAddress a;
  a.name = name;
  if (text.find(':') == std::string::npos) {
    a.length = 4;
    ::inet_pton(AF_INET, text.c_str(), a.address.data());
  } else {
    ::inet_pton(AF_INET6, text.c_str(), a.address.data());
  }
  return a;
}

// One byte is enough for the check to count as answered. The request is stored before the byte
// goes out, so a test may read head once the check has reported online.
ScriptedServer::Script answersAByte(std::shared_ptr<std::string> head = nullptr) {
  return [head](ScriptedServer::Session& s) -> Task<void> {
    auto read = s.readHead();
    const std::string request = co_await std::move(read);
    if (head) *head = request;
    auto write = s.write("H");
    co_await std::move(write);
  };
}

// The client connects and sends its request but gets end of stream instead of a byte, which must
// not count as an answer.
ScriptedServer::Script closesWithoutAByte() {
  return [](ScriptedServer::Session& s) -> Task<void> {
    auto read = s.readHead();
    co_await std::move(read);
  };
}

// The connect succeeds and nothing follows, so only a time limit can end the client's wait.
ScriptedServer::Script staysSilent() {
  return [](ScriptedServer::Session& s) -> Task<void> {
    auto hold = s.hold();
    co_await std::move(hold);
  };
}

class NetReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before any server binds: the tests take ports 80 and 443 on fixed loopback
    // addresses, which could clash with the host's own services.
    testkit::net_namespace::enterPrivate();
    configure({}, {});
  }
  // The settings point at this fixture's clock, so they must be replaced before the fixture is
  // destroyed.
  void TearDown() override { NetReachability::restoreDefaults(); }

  // The default lister reports one ordinary IPv4 address, so the interface check passes and the
  // waves decide the result.
  void configure(
      std::vector<std::string> first, std::vector<std::string> second,
      NetReachability::Lister lister = [] { return std::vector{address("eth0", "192.0.2.10")}; }) {
    NetReachability::Settings s;
    s.firstWave = std::move(first);
    s.secondWave = std::move(second);
    s.clock = &clock;
    s.lister = std::move(lister);
    NetReachability::configure(std::move(s));
  }

  // Runs the task, moving the virtual clock in 100-ms steps whenever the
  // sockets have gone quiet; the answer and the virtual time it took.
  std::pair<bool, Duration> run(Task<bool> task, Duration max = 10s) {
    std::optional<bool> result;
    // An error fails the test but still stores false, so the loop below ends at once instead of
    // running on to max.
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, bool v) {
      result = e ? std::optional<bool>() : v;
      if (e) ADD_FAILURE() << "the check failed";
      if (e) result = false;
    });
    const auto begun = clock.steadyNow();
    // The clock stands still during this first pump, so a check that needs no waiting is timed at
    // exactly zero.
    testkit::pumpUntilQuiet(io, 50ms);
    // Times come out in multiples of 100 ms: a 3 s limit is seen after 30 steps.
    while (!result && clock.steadyNow() - begun < max) {
      clock.advance(100ms);
      testkit::pumpUntilQuiet(io, 20ms);
    }
    EXPECT_TRUE(result.has_value()) << "no answer";
    return {result.value_or(false), clock.steadyNow() - begun};
  }

  asio::io_context io;
  testkit::VirtualClock clock{io};
};

TEST_F(NetReachabilityTest, InterfaceCheck) {
  struct Case {
    const char* name;
    std::vector<InterfaceAddress> addresses;
    bool online;
  };
  const std::vector<Case> cases = {
      {"own adapter, loopback and link-local only",
       {address("lo", "127.0.0.1"), address("lo", "::1"), address("Talpex-Tun", "172.19.0.1"),
        address("TALPEX-tun", "2001:db8::5"), address("eth0", "169.254.3.4"), address("eth0", "fe80::1")},
       false},
      {"only a global IPv6", {address("lo", "127.0.0.1"), address("eth0", "2001:db8::1")}, true},
      {"a private IPv4", {address("wlan0", "10.0.0.7")}, true},
      {"nothing", {}, false},
  };
  // A resolver that would answer: the check must not get that far when offline.
  ScriptedServer resolver(answersAByte(), "127.0.0.2", 80);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lister refers to c, so it is good for this pass only; the next configure replaces it.
    configure({"127.0.0.2"}, {}, [&] { return c.addresses; });
    EXPECT_EQ(run(NetReachability::isOnline(true)).first, c.online);
    EXPECT_EQ(run(NetReachability::isOnline(false)).first, c.online);
  }
  // Eight runs make just two connections, because quick checks open none and offline cases stop at
  // the interface list.
  EXPECT_EQ(resolver.connections(), 2);  // the two online thorough checks
  // A listing that fails must count as having an interface, not as being offline.
  configure({}, {}, []() -> std::vector<InterfaceAddress> { throw SocketError("getifaddrs failed"); });
  EXPECT_TRUE(run(NetReachability::hasPhysicalInterface()).first);
}

// The namespace's own links through the platform's listing (no lister injected).
TEST_F(NetReachabilityTest, InterfaceCheckOnTheNamespacesOwnLinks) {
  namespace ns = testkit::net_namespace;
  // Filled in by hand because the helper always sets a lister.
  NetReachability::Settings s;
  s.firstWave = {"127.0.0.2"};
  s.clock = &clock;
  NetReachability::configure(std::move(s));
  ScriptedServer resolver(answersAByte(), "127.0.0.2", 80);

  const auto tun = ns::ip({"tuntap", "add", "dev", "Talpex-Tun", "mode", "tun"});
  if (tun.status != 0) GTEST_SKIP() << "the kernel refuses a tun device in this namespace: " << tun.output;
  for (const std::vector<std::string>& add :
       {std::vector<std::string>{"addr", "add", "172.19.0.1/30", "dev", "Talpex-Tun"},
        std::vector<std::string>{"addr", "add", "169.254.7.7/16", "dev", "lo"}}) {
    const auto r = ns::ip(add);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  EXPECT_FALSE(run(NetReachability::isOnline(true)).first);
  // No connection shows that the interface list alone settled the answer.
  EXPECT_EQ(resolver.connections(), 0);

  // A dummy link, or a veth pair where the kernel has no dummy driver loaded.
  if (ns::ip({"link", "add", "uplink0", "type", "dummy"}).status != 0 &&
      ns::ip({"link", "add", "uplink0", "type", "veth", "peer", "name", "uplink1"}).status != 0) {
    GTEST_SKIP() << "the kernel refuses dummy and veth links in this namespace";
  }
  ASSERT_EQ(ns::ip({"link", "set", "uplink0", "up"}).status, 0);
  // With nodad the address skips duplicate detection and is usable at once.
  const auto v6 = ns::ip({"-6", "addr", "add", "2001:db8::1/64", "dev", "uplink0", "nodad"});
  if (v6.status != 0) GTEST_SKIP() << "IPv6 is off in this namespace: " << v6.output;
  EXPECT_TRUE(run(NetReachability::isOnline(true)).first);
  EXPECT_EQ(resolver.connections(), 1);
}

TEST_F(NetReachabilityTest, TheFirstHttpAnswerEndsItsWaveWithTheHeadRequest) {
  auto head = std::make_shared<std::string>();
  ScriptedServer answering(answersAByte(head), "127.0.0.2", 80);
  ScriptedServer silent(staysSilent(), "127.0.0.3", 80);
  // The silent address comes first, yet the answer takes no virtual time, so the checks of a wave
  // must run side by side.
  configure({"127.0.0.3", "127.0.0.2"}, {"127.0.0.9"});
  const auto [online, took] = run(NetReachability::internetReachable());
  EXPECT_TRUE(online);
  EXPECT_EQ(took, Duration::zero());
  EXPECT_EQ(*head, "HEAD / HTTP/1.0\r\nHost: 127.0.0.2\r\nConnection: close\r\n\r\n");
}

TEST_F(NetReachabilityTest, DroppedHttpButOneTlsResolverIsOnline) {
  testkit::TempDir dir{"talpex-reach"};
  testkit::TlsFixture ca{dir.path()};
  // The check is never given this authority either, so being online cannot depend on a valid
  // certificate.
  const auto leaf = ca.issue("other", {"other.test"});  // a name that is not the address
  testkit::NginxFixture nginx({{"127.0.0.5", 443, leaf.certPath, leaf.keyPath, ""}});
  nginx.start();
  ScriptedServer closing(closesWithoutAByte(), "127.0.0.2", 80);
  testkit::FullBacklogListener dropped("127.0.0.3", 80);
  ScriptedServer silentTls(staysSilent(), "127.0.0.4", 443);
  configure({"127.0.0.2", "127.0.0.3"}, {"127.0.0.4", "127.0.0.5"});
  const auto [online, took] = run(NetReachability::internetReachable());
  EXPECT_TRUE(online);
  // The TLS server would answer at once, so two seconds or more also shows that the second wave
  // waits for the first to end.
  EXPECT_GE(took, 2s);  // the first wave waited for its dropped connect
  EXPECT_LE(took, 3s);
  EXPECT_EQ(closing.connections(), 1);
}

TEST_F(NetReachabilityTest, EverythingSilentIsOfflineWithinBothCaps) {
  ScriptedServer silentHttp(staysSilent(), "127.0.0.2", 80);
  testkit::FullBacklogListener dropped("127.0.0.3", 80);
  ScriptedServer silentTls(staysSilent(), "127.0.0.4", 443);
  testkit::FullBacklogListener droppedTls("127.0.0.5", 443);
  configure({"127.0.0.2", "127.0.0.3", "127.0.0.8"}, {"127.0.0.4", "127.0.0.5"});
  const auto [online, took] = run(NetReachability::internetReachable());
  EXPECT_FALSE(online);
  EXPECT_GE(took, 4s);
  // Two waves of at most 3 s each.
  EXPECT_LE(took, 6s);
}

TEST_F(NetReachabilityTest, AnyOfCapsTheWaveAndDropsLateAnswers) {
  auto late = std::make_shared<std::atomic<int>>(0);
  auto slowTrue = [this, late]() -> Task<bool> {
    auto sleep = clock.sleepFor(5s);
    co_await std::move(sleep);
    ++*late;
    co_return true;
  };
  auto fails = []() -> Task<bool> {
    throw SocketError("refused");
    // Never reached, but it makes the lambda a coroutine, so the error is raised inside the task
    // and not by the call that creates it.
    co_return true;
  };
  const auto [online, took] = run(NetReachabilityPeer::anyOf({slowTrue, fails}));
  EXPECT_FALSE(online);
  EXPECT_EQ(took, 3s);
  // The late answer arrives after the result and changes nothing.
  clock.advance(3s);
  testkit::pumpUntilQuiet(io, 20ms);
  // The run ended at 3 s and the clock now stands at 6 s, past the 5 s sleep.
  EXPECT_EQ(*late, 1);

  auto quickFalse = []() -> Task<bool> { co_return false; };
  auto quickTrue = []() -> Task<bool> { co_return true; };
  EXPECT_EQ(run(NetReachabilityPeer::anyOf({quickFalse, quickTrue, slowTrue})), std::make_pair(true, Duration::zero()));
  // When every check has said false, the wave ends without waiting for its cap.
  EXPECT_EQ(run(NetReachabilityPeer::anyOf({quickFalse, quickFalse})), std::make_pair(false, Duration::zero()));
  EXPECT_EQ(run(NetReachabilityPeer::anyOf({})), std::make_pair(false, Duration::zero()));
  // Lets the slowTrue left over from the winning wave finish its 5 s sleep before the test's
  // locals go.
  clock.advance(6s);
  testkit::pumpUntilQuiet(io, 20ms);
}

}  // namespace
}  // namespace net_reachability_itest
}  // namespace talpex
