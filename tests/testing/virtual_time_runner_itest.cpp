// Virtual time moved deadline by deadline while real loopback traffic runs.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "testing/virtual_time_runner.h"

namespace virtual_time_runner_itest {

using namespace talpex;
using namespace std::chrono_literals;
using asio::ip::tcp;

namespace {

TEST(VirtualTimeRunner, SocketWorkEndsBeforeTheNextDeadline) {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  const SteadyTime t0 = clock.steadyNow();
  EXPECT_EQ(clock.nextDeadline(), std::nullopt);

  // Port 0 has the system pick a free port; the client reads the real one back through
  // local_endpoint().
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket served(io);
  // The handlers hold this buffer and the sockets by reference, so they are declared in the test
  // body and outlast each handler.
  std::array<char, 4> serverBuf{};
  acceptor.async_accept(served, [&](boost::system::error_code ec) {
    ASSERT_FALSE(ec);
    asio::async_read(served, asio::buffer(serverBuf), [&](boost::system::error_code ec2, std::size_t) {
      ASSERT_FALSE(ec2);
      asio::async_write(served, asio::buffer(serverBuf), [](boost::system::error_code, std::size_t) {});
    });
  });

  tcp::socket client(io);
  std::array<char, 4> clientBuf{};
  std::optional<Duration> replyAt, secondAt;
  auto first = clock.makeTimer(io.get_executor());
  auto second = clock.makeTimer(io.get_executor());
  // At +10 s a real exchange starts; only its reply arms the timer for +5 s.
  first->start(10s, [&](boost::system::error_code) {
    client.async_connect(acceptor.local_endpoint(), [&](boost::system::error_code ec) {
      ASSERT_FALSE(ec);
      // The length 4 leaves out the literal's closing zero byte, to match the two 4-byte reads,
      // which succeed only once their arrays are full.
      asio::async_write(client, asio::buffer("ping", 4), [&](boost::system::error_code, std::size_t) {
        asio::async_read(client, asio::buffer(clientBuf), [&](boost::system::error_code ec2, std::size_t) {
          ASSERT_FALSE(ec2);
          replyAt = clock.steadyNow() - t0;
          // Started from the reply's handler, so the deadline at 10 s + 5 s = 15 s does not exist
          // until the real traffic is through.
          second->start(5s, [&](boost::system::error_code e) {
            if (!e) secondAt = clock.steadyNow() - t0;
          });
        });
      });
    });
  });
  EXPECT_EQ(clock.nextDeadline(), t0 + 10s);

  // Were the clock moved on from 10 s before the sockets had finished, replyAt would be later than
  // 10 s and the second timer would count from that later time.
  testkit::advanceWithSockets(io, clock, 20s);
  EXPECT_EQ(replyAt, Duration(10s));
  EXPECT_EQ(secondAt, Duration(15s));
  // The last deadline is at 15 s, yet the clock goes on to the full 20 s asked for.
  EXPECT_EQ(clock.steadyNow() - t0, 20s);
  EXPECT_EQ(std::string(clientBuf.data(), 4), "ping");
}

}  // namespace

}  // namespace virtual_time_runner_itest
