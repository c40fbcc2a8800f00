// tcpPing against loopback: a listener, a closed port, a bad port and a
// connect that never completes.
#include "app/features/vpn/health/node_latency.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "testing/full_backlog_listener.h"
#include "testing/loop_pump.h"
#include "testing/run_task.h"
#include "testing/virtual_clock.h"

namespace talpex {
namespace node_latency_itest {
namespace {

// Uses the system clock, so the bounds are loose. The two hosts cover a numeric address and a name
// that has to be resolved.
TEST(TcpPingTest, AListenerAnswersWithTheConnectTimeAndNothingIsSent) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const auto ms = testkit::runTask(io, node_latency::tcpPing(Clock::system(), host, port));
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 2000);
    asio::ip::tcp::socket peer(io);
    // The ping is already over by now; its finished connection was waiting in the acceptor's
    // backlog.
    acceptor.accept(peer);
    // The ping closed its side without writing: the peer reads end of stream.
    char byte = 0;
    boost::system::error_code ec;
    peer.read_some(asio::buffer(&byte, 1), ec);
    // End of stream on the first read proves both that no byte was sent and that the close was
    // orderly.
    EXPECT_EQ(ec, asio::error::eof);
  }
}

TEST(TcpPingTest, RefusedAndImpossiblePortsAnswerFailed) {
  asio::io_context io;
  unsigned closed = 0;
  {
    // Binding to port 0 yields a free port, and leaving the block closes it again, so a connect
    // there is refused.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed = probe.local_endpoint().port();
  }
  // The last two lie just outside the valid range 1 to 65535; cut to 16 bits, 65536 would turn
  // into 0.
  for (const std::int64_t port : {static_cast<std::int64_t>(closed), std::int64_t{0}, std::int64_t{65536}}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(testkit::runTask(io, node_latency::tcpPing(Clock::system(), "127.0.0.1", port)), node_latency::kFailed);
  }
}

TEST(TcpPingTest, AConnectThatHangsFailsAtTwoSeconds) {
  asio::io_context io;
  testkit::VirtualClock clock(io);
  testkit::FullBacklogListener silent;
  std::optional<std::int64_t> result;
  // Spawned instead of run to its end, because the test has to move the clock while the ping is
  // pending.
  asio::co_spawn(io, node_latency::tcpPing(clock, "127.0.0.1", silent.port()),
                 [&](std::exception_ptr, std::int64_t ms) { result = ms; });
  // The ping must have started its time limit before the clock moves, or the limit would count
  // from a later moment.
  testkit::pumpUntilQuiet(io);
  // One millisecond short of the limit there must be no answer yet; the next one brings the
  // failure.
  clock.advance(node_latency::kPingLimit - std::chrono::milliseconds(1));
  testkit::pumpUntilQuiet(io);
  EXPECT_FALSE(result.has_value());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(testkit::pumpUntil(io, [&] { return result.has_value(); }));
  EXPECT_EQ(result, node_latency::kFailed);
}

}  // namespace
}  // namespace node_latency_itest
}  // namespace talpex
