// The kernel's tables of TCP sockets read for their listeners.
#include "app/platform/linux/tcp_listeners.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talpex {
namespace tcp_listeners_test {
namespace {

using tcp_listeners::Listener;

const std::string kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One line as the kernel writes it, on a little-endian machine.
std::string line(const std::string& local, const std::string& state, const std::string& uid, const std::string& inode) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " + uid +
         "        0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
}

std::string endpointOf(const Listener& l) { return tcp_listeners::endpoint(l.address, l.port); }

TEST(TcpListeners, ReadsTheListenersOfBothTables) {
  const std::string v4 = kHeading + line("0100007F:9A66", "0A", "65534", "4711") +  // 127.0.0.1:39526
                         line("00000000:0050", "0A", "0", "12") +                    // 0.0.0.0:80
                         line("0100007F:9A67", "01", "1000", "13");                  // established: not a listener
  const auto four = tcp_listeners::parse(v4, false);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(endpointOf(four[0]), "127.0.0.1:39526");
  EXPECT_EQ(four[0].uid, 65534u);
  EXPECT_EQ(four[0].inode, 4711u);
  EXPECT_EQ(endpointOf(four[1]), "0.0.0.0:80");

  const std::string v6 = kHeading + line("00000000000000000000000001000000:9A66", "0A", "1000", "99") +  // ::1
                         line("00000000000000000000000000000000:0016", "0A", "0", "98") +             // ::
                         line("0000000000000000FFFF00000100007F:1F90", "0A", "7", "97");              // mapped 127.0.0.1
  const auto six = tcp_listeners::parse(v6, true);
  ASSERT_EQ(six.size(), 3u);
  EXPECT_EQ(endpointOf(six[0]), "[::1]:39526");
  EXPECT_EQ(endpointOf(six[1]), "[::]:22");
  // A v6 socket at a mapped address is the v4 address, as in the v4 table.
  EXPECT_EQ(endpointOf(six[2]), "127.0.0.1:8080");
}

TEST(TcpListeners, SkipsWhatIsNotAWholeEntry) {
  const std::vector<std::string> lines = {
      "",
      "garbage",
      "   0: 0100007F:9A66",                                    // cut after the address
      line("0100007F9A66", "0A", "0", "1"),                    // no colon in the address
      line("0100007G:9A66", "0A", "0", "1"),                   // not hex
      line("100007F:9A66", "0A", "0", "1"),                    // a digit short
      line("0100007F:9A66", "0A", "-1", "1"),                  // no uid
      line("0100007F:9A66", "0A", "0", "x"),                   // no inode
      line("0100007F:19A66", "0A", "0", "1"),                  // a port of five digits
      "   x: 0100007F:9A66 00000000:0000 0A 0:0 0:0 0 0 0 1",  // no slot number
  };
  for (const auto& l : lines) EXPECT_TRUE(tcp_listeners::parse(l, false).empty()) << l;
  // An IPv4 address in the v6 table is no entry, nor the other way round.
  EXPECT_TRUE(tcp_listeners::parse(line("0100007F:9A66", "0A", "0", "1"), true).empty());
  EXPECT_TRUE(tcp_listeners::parse(line("00000000000000000000000001000000:9A66", "0A", "0", "1"), false).empty());
}

TEST(TcpListeners, AWildcardTakesTheConnectionsOfItsFamily) {
  const auto v4 = *tcp_listeners::addressOf("127.0.0.1");
  const auto v6 = *tcp_listeners::addressOf("::1");
  const auto anyV4 = *tcp_listeners::addressOf("0.0.0.0");
  const auto any = *tcp_listeners::addressOf("::");
  const auto other = *tcp_listeners::addressOf("127.0.0.2");
  struct Case {
    in6_addr listened, address;
    bool takes;
  };
  const std::vector<Case> cases = {
      {v4, v4, true},     {anyV4, v4, true},  {any, v4, true},   {other, v4, false},
      {v6, v6, true},     {any, v6, true},    {anyV4, v6, false}, {v4, v6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tcp_listeners::takes(c.listened, c.address), c.takes)
        << tcp_listeners::endpoint(c.listened, 1) << " for " << tcp_listeners::endpoint(c.address, 1);
  }
  EXPECT_FALSE(tcp_listeners::addressOf("localhost"));
  EXPECT_FALSE(tcp_listeners::addressOf("[::1]"));
}

}  // namespace
}  // namespace tcp_listeners_test
}  // namespace talpex
