// The control client against the fake core (grpc++), and against canned
// HTTP/2 frames for what grpc++ never sends.
#include "tests/features/vpn/core/core_itest_support.h"

#include "app/features/vpn/core/xray_grpc_client.h"
#include "testing/fake_core_fixture.h"
#include "testing/net_namespace.h"
#include "testing/scripted_server.h"

namespace xray_grpc_client_itest {

using namespace talpex;
using namespace talpex::coretest;
using testkit::FakeCoreFixture;

namespace {

// Runs the control client over real sockets against two kinds of server: a fake core started from
// a small configuration, and a scripted one that writes raw HTTP/2 frames. The shared loop drives
// both the I/O and a virtual clock, so a time limit passes only when a test advances that clock.
// The fixture's client uses its default address and therefore talks to the fake core, while the
// canned cases build their own client for the scripted server's port. A private network namespace
// is entered before any server listens, which keeps the ports from clashing with the host's.
class XrayGrpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::net_namespace::enterPrivate(); }
  Loop loop;
  // Has to be declared after loop, whose clock it takes at construction.
  XrayGrpcClient client{loop.clock};
};

TEST_F(XrayGrpcClientTest, TheFourCallsAgainstTheCore) {
  FakeCoreFixture core(smallCoreConfig(true).dump());
  core.start();
  // One live and one dead line. The dead one is still reported, with delay 0 and without its error
  // text, but it is no principle target of the balancer.
  core.observe({{"p~a@v4", true, 80}, {"p~b@v4", false, 0, "dial failed"}});

  // Every inbound counter, read and reset; the API's own call counts under "api".
  const XrayStats first = loop.run(client.queryStats());
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], (std::pair<std::string, std::int64_t>{"inbound>>>mixed-main>>>traffic>>>uplink", 0}));
  EXPECT_EQ(first[2].first, "inbound>>>api>>>traffic>>>uplink");
  const XrayStats second = loop.run(client.queryStats());
  EXPECT_GT(second[2].second, 0);  // the second call's request, after the reset

  EXPECT_EQ(loop.run(client.getOutboundStatus()),
            (std::vector<XrayOutboundStatus>{{"p~a@v4", true, 80}, {"p~b@v4", false, 0}}));
  XrayBalancerInfo info = loop.run(client.getBalancerInfo());
  EXPECT_EQ(info.override, "");
  EXPECT_EQ(info.principleTargets, (std::vector<std::string>{"p~a@v4"}));

  loop.run(client.overrideBalancerTarget("c~n1@h2"));  // not checked against the selector
  EXPECT_EQ(core.overrideTarget(), "c~n1@h2");
  EXPECT_EQ(loop.run(client.getBalancerInfo()).override, "c~n1@h2");
  // An empty target removes the override.
  loop.run(client.overrideBalancerTarget(""));
  EXPECT_EQ(core.overrideTarget(), "");
  // Exactly the two calls made above, so the client neither repeats a query nor sends one of its
  // own.
  EXPECT_EQ(core.calls("QueryStats"), 2);
}

TEST_F(XrayGrpcClientTest, StatusesAndFailuresReachTheCaller) {
  FakeCoreFixture core(smallCoreConfig(true, {"RoutingService", "StatsService"}).dump());
  core.start();
  // gRPC sends status text percent-encoded, here as a%25b and %C3%A9 for the last character, so
  // equality below proves that the client decodes it.
  core.failMethod("QueryStats", 14, "a%b \xc3\xa9");
  try {
    loop.run(client.queryStats());
    FAIL() << "no failure";
  } catch (const XrayGrpcException& e) {
    EXPECT_EQ(e.code(), 14);
    EXPECT_EQ(e.message(), "a%b \xc3\xa9");
  }
  // A service the configuration leaves out.
  try {
    loop.run(client.getOutboundStatus());
    FAIL() << "no failure";
  } catch (const XrayGrpcException& e) {
    // gRPC's UNIMPLEMENTED, which a server answers for a service it does not have.
    EXPECT_EQ(e.code(), 12);
  }
  // Bigger than the bound of 16 MiB: 18 000 counters of about 1 KiB.
  core.clearMethod("QueryStats");
  // 18 000 times 1000 bytes is 18 000 000, against a bound of 16 777 216. The margin is small, so
  // lowering either number can end the test of the bound.
  core.addCounters("inbound>>>bulk", 18000, 1000);
  EXPECT_NE(failureOf([&] { loop.run(client.queryStats()); }).find("RangeError: reply body above 16 MiB"),
            std::string::npos);
}

TEST_F(XrayGrpcClientTest, AStalledMethodTimesOutAtItsLimitAndACoreThatIsDownIsASocketError) {
  {
    FakeCoreFixture core(smallCoreConfig(true).dump());
    core.start();
    core.stallMethod("GetBalancerInfo");
    // start leaves the call in flight, so the test can move the clock while it waits.
    auto call = loop.start(client.getBalancerInfo());
    // The request must be out and its timer set before the clock moves, or the limit would be
    // counted from a later moment.
    testkit::pumpUntilQuiet(loop.io);
    // 499 ms must not end the call and one more must: the limit is exactly 500 ms.
    loop.clock.advance(499ms);
    testkit::pumpUntilQuiet(loop.io, 20ms);
    EXPECT_FALSE(call.done());
    loop.clock.advance(1ms);
    ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return call.done(); }));
    EXPECT_THROW(call.get(), TimeoutError);
    EXPECT_EQ(loop.clock.pendingTimers(), 0u);
  }
  // The block above has destroyed the core, so nothing listens any more.
  EXPECT_THROW(loop.run(client.queryStats()), SocketError);
}

// HTTP/2 frames by hand: what grpc++ never sends.
std::string frame(int type, int flags, const std::string& payload, int stream = 1) {
  std::string f;
  const auto n = payload.size();
  // The length is three bytes, highest first, and each cast keeps the low eight bits: a payload of
  // 300 bytes gives 00 01 2c. Type, flags and a four-byte stream id complete the nine-byte header.
  f += static_cast<char>(n >> 16);
  f += static_cast<char>(n >> 8);
  f += static_cast<char>(n);
  f += static_cast<char>(type);
  f += static_cast<char>(flags);
  // The braced list keeps the zero bytes, where a C string would end at the first one. Only the
  // last byte carries the id, which is enough for streams 0 and 1.
  f += std::string{0, 0, 0, static_cast<char>(stream)};
  return f + payload;
}
// HPACK literal without indexing, no Huffman (short names and values).
std::string literal(const std::string& name, const std::string& value) {
  // The zero byte announces a literal with a new name. Each length has to fit in seven bits, as
  // the top bit would mean Huffman coding; "grpc-status" takes 11.
  return std::string(1, '\0') + static_cast<char>(name.size()) + name + static_cast<char>(value.size()) + value;
}
constexpr int kData = 0, kHeaders = 1, kSettings = 4;
constexpr int kEndStream = 1, kEndHeaders = 4;
const std::string kStatus200(1, static_cast<char>(0x88));

TEST_F(XrayGrpcClientTest, CannedRepliesWithoutStatusCompressedOrEmpty) {
  struct Case {
    const char* name;
    std::string frames;
    std::string failure;  // "" for success with an empty message
  };
  // A gRPC message starts with a compression flag and a four-byte length. {1, 0, 0, 0, 1, 8} is
  // thus a compressed message of one byte, and {0, 0, 0, 0, 9, 8} promises nine bytes but brings
  // one.
  const std::vector<Case> cases = {
      {"no grpc-status", frame(kHeaders, kEndHeaders, kStatus200) + frame(kData, kEndStream, ""),
       "XrayGrpcException(grpc-status -1: no grpc-status)"},
      {"compressed flag",
       frame(kHeaders, kEndHeaders, kStatus200) + frame(kData, 0, std::string{1, 0, 0, 0, 1, 8}) +
           frame(kHeaders, kEndHeaders | kEndStream, literal("grpc-status", "0")),
       "XrayGrpcException(grpc-status -1: compressed response not supported)"},
      {"status text that is no number", frame(kHeaders, kEndHeaders | kEndStream, kStatus200 + literal("grpc-status", "x")),
       "XrayGrpcException(grpc-status -1: no grpc-status)"},
      {"empty body with status 0", frame(kHeaders, kEndHeaders | kEndStream, kStatus200 + literal("grpc-status", "0")), ""},
      {"cut message length",
       frame(kHeaders, kEndHeaders, kStatus200) + frame(kData, 0, std::string{0, 0, 0, 0, 9, 8}) +
           frame(kHeaders, kEndHeaders | kEndStream, literal("grpc-status", "0")),
       "RangeError: reply message runs past the end of the body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScriptedServer server([&](testkit::ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();  // the client preface's first half
      // HTTP/2 wants SETTINGS as the server's first frame, on stream 0. The reply uses stream 1,
      // the first a client opens, so each case needs a new connection.
      co_await s.write(frame(kSettings, 0, "", 0) + c.frames);
      // The connection stays open, so the client must finish from the frames and not from a close.
      co_await s.hold();
    });
    XrayGrpcClient canned(loop.clock, "127.0.0.1", static_cast<std::uint16_t>(server.port()));
    // Success leaves the failure text empty, which is what the case with status 0 expects.
    const std::string failure = failureOf([&] { EXPECT_TRUE(loop.run(canned.queryStats()).empty()); });
    EXPECT_EQ(failure, c.failure);
  }
}

}  // namespace

}  // namespace xray_grpc_client_itest
