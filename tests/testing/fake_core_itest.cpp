// The fake proxy core as a peer: its inbounds, lines and script. Its control
// API is exercised by the control client's tests.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/core/runtime/base64.h"
#include "testing/fake_core_fixture.h"
#include "testing/mount_namespace.h"
#include "testing/net_namespace.h"
#include "testing/nginx_fixture.h"
#include "testing/tcp_round_trip.h"
#include "testing/temp_dir.h"

namespace fake_core_itest {

using namespace talpex;
using namespace talpex::testkit;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A probe inbound for each of two lines, and a plain inbound routed to the first.
std::string config(unsigned base) {
  // Ports are laid out upward from base. With 39303 the API listens on 39303, mixed-main on 39304,
  // and the probes for lines a and b on 39305 and 39306; the tests use these numbers directly.
  Json c = Json::object();
  c["api"] = Json{{"tag", "api"}, {"listen", "127.0.0.1:" + std::to_string(base)}, {"services", {"StatsService"}}};
  Json inbounds = Json::array();
  inbounds.push_back(Json{{"tag", "mixed-main"}, {"listen", "127.0.0.1"}, {"port", base + 1}, {"protocol", "mixed"}});
  for (unsigned i = 0; i < 2; ++i) {
    // What follows "probe~" is the tag of an outbound below, so i = 1 gives "probe~p~b@v4" for
    // line "p~b@v4". The tags must stay in step, because no routing rule names a probe inbound.
    inbounds.push_back(Json{{"tag", std::string("probe~p~") + char('a' + i) + "@v4"},
                            {"listen", "127.0.0.1"},
                            {"port", base + 2 + i},
                            {"protocol", "mixed"},
                            {"settings", {{"auth", "password"}, {"accounts", {{{"user", "u"}, {"pass", "p"}}}}}}});
  }
  c["inbounds"] = inbounds;
  c["outbounds"] = Json::array({Json{{"tag", "p~a@v4"}}, Json{{"tag", "p~b@v4"}}, Json{{"tag", "direct"}}});
  c["routing"] = Json{{"rules", Json::array({Json{{"network", "tcp,udp"}, {"outboundTag", "p~a@v4"}}})}};
  return c.dump();
}

// Ends its own line but not the header block; the caller adds the blank line.
std::string auth() { return "Proxy-Authorization: Basic " + base64::encode("u:p") + "\r\n"; }

std::string roundTrip(unsigned port, const std::string& request) { return tcpRoundTrip("127.0.0.1", port, request); }

class FakeCoreTest : public ::testing::Test {
 protected:
  // The tests listen on fixed ports, so each enters a private network namespace before starting
  // any peer.
  void SetUp() override { net_namespace::enterPrivate(); }
};

TEST_F(FakeCoreTest, RefusesDuplicateOutboundTags) {
  Json c = json_read::parse(config(39303));
  // The config already holds this tag once, so the copy is the only thing wrong with it.
  c["outbounds"].push_back(Json{{"tag", "p~a@v4"}});
  FakeCoreFixture core(c.dump());
  try {
    core.start();
    FAIL() << "started";
  } catch (const std::runtime_error& e) {
    // Searches for the reason within the message, so text around it may change.
    EXPECT_NE(std::string(e.what()).find("duplicate outbound tag \"p~a@v4\""), std::string::npos) << e.what();
  }
}

TEST_F(FakeCoreTest, ProbeInboundsDemandTheirAccountAndReachTheirLine) {
  NginxFixture nginx({{"127.0.0.1", 0, "", "", ""}});
  nginx.start();
  FakeCoreFixture core(config(39303));
  core.start();
  // The blank line that ends the headers is left out on purpose, so each call can add a
  // Proxy-Authorization header first. The absolute URL is the form a client sends to an HTTP
  // proxy.
  const std::string get = "GET http://127.0.0.1:" + std::to_string(nginx.port()) +
                          "/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";

  const std::string refused = roundTrip(39306, get + "\r\n");
  EXPECT_EQ(refused.rfind("HTTP/1.1 407", 0), 0u) << refused;
  EXPECT_NE(refused.find("Proxy-Authenticate: Basic"), std::string::npos);
  // The right user with a wrong password is refused too. Twelve characters cover "HTTP/1.1 " and
  // the status code.
  EXPECT_EQ(roundTrip(39306, get + "Proxy-Authorization: Basic " + base64::encode("u:x") + "\r\n\r\n").substr(0, 12),
            "HTTP/1.1 407");

  const std::string ok = roundTrip(39306, get + auth() + "\r\n");
  EXPECT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u) << ok;
  EXPECT_NE(ok.find("{\"ok\":true}"), std::string::npos);
  EXPECT_EQ(roundTrip(39304, get + "\r\n").substr(0, 12), "HTTP/1.1 200");  // plain inbound: no account asked
  // One, not three: the two refused requests never got as far as the line.
  EXPECT_EQ(core.lineConnections("p~b@v4"), 1);
  EXPECT_EQ(core.lineConnections("p~a@v4"), 1);  // the main inbound's line
  // The inbound counts every connection made to it: no account, wrong password, and the accepted
  // one.
  EXPECT_EQ(core.connections("probe~p~b@v4"), 3);
}

TEST_F(FakeCoreTest, RelaysANameOnlyWhereTheHostsFileMapsItToLoopback) {
  // Must come before the bind below, which would otherwise cover /etc/hosts outside this test as
  // well.
  mount_namespace::enterPrivate();
  TempDir dir;
  // One line per case: a loopback name in mixed case with a trailing comment, which the lower-case
  // request must still match; an address outside loopback; and a loopback mapping that is itself
  // commented out.
  writeFile(dir / "hosts",
            "127.0.0.1\tlocalhost\n127.0.0.1\tMapped.talpex.example # a comment\n"
            "198.18.0.1\toutside.talpex.example\n# 127.0.0.1 commented.talpex.example\n");
  mount_namespace::bindFile(dir / "hosts", "/etc/hosts");
  NginxFixture nginx({{"127.0.0.1", 0, "", "", ""}});
  nginx.start();
  FakeCoreFixture core(config(39303));
  core.start();
  const auto get = [&](const std::string& host) {
    return roundTrip(39304, "GET http://" + host + ":" + std::to_string(nginx.port()) +
                                "/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  };
  EXPECT_NE(get("mapped.talpex.example").find("{\"ok\":true}"), std::string::npos);
  // Nothing outside loopback is dialled, and no resolver is asked.
  for (const char* host : {"outside.talpex.example", "commented.talpex.example", "unmapped.talpex.example"}) {
    EXPECT_EQ(get(host), "") << host;
  }
}

TEST_F(FakeCoreTest, ScriptedLinesCloseHoldAndFailNext) {
  NginxFixture nginx({{"127.0.0.1", 0, "", "", ""}});
  nginx.start();
  FakeCoreFixture core(config(39303));
  core.start();
  // The tests send CONNECT and the inner request in one go, without waiting for the 200, so the
  // core has to pass on bytes that arrive right behind the CONNECT headers.
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(nginx.port()) + " HTTP/1.1\r\n" + auth() + "\r\n";
  const std::string get = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

  // A tunnel is granted at once, as the core does, then its line carries it.
  EXPECT_NE(roundTrip(39304, connect + get).find("{\"ok\":true}"), std::string::npos);
  core.setLine("p~a@v4", FakeCoreFixture::Line::dead);
  // The 200 says nothing about the line: the client sees the tunnel granted, then the end of the
  // connection with no byte from nginx.
  EXPECT_EQ(roundTrip(39304, connect + get), "HTTP/1.1 200 Connection established\r\n\r\n");
  // Back to alive first, so the next failure can only come from failNext. Its count of 1 covers
  // one connection: the first round trip gets no body, the second does.
  core.setLine("p~a@v4", FakeCoreFixture::Line::alive);
  core.failNext("p~a@v4", 1);
  EXPECT_EQ(roundTrip(39304, connect + get).find("{\"ok\":true}"), std::string::npos);
  EXPECT_NE(roundTrip(39304, connect + get).find("{\"ok\":true}"), std::string::npos);

  // A held line keeps the connection until released; a client that leaves ends the hold.
  core.setLine("p~a@v4", FakeCoreFixture::Line::hold);
  {
    // A socket of its own instead of roundTrip, because the test has to look at the held
    // connection and release it between sending and reading.
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), 39304});
    asio::write(s, asio::buffer(connect + get));
    // The core takes the connection in its own time, so this polls for up to 200 x 5 ms, about a
    // second; the expectation after it gives the verdict.
    for (int i = 0; i < 200 && core.openConnections("mixed-main") != 1; ++i) usleep(5000);
    EXPECT_EQ(core.openConnections("mixed-main"), 1);
    core.release("p~a@v4");
    std::string out;
    boost::system::error_code ec;
    // Reads until the peer closes, which Asio reports as an error; without ec that normal end
    // would throw.
    asio::read(s, asio::dynamic_buffer(out), ec);
    EXPECT_NE(out.find("{\"ok\":true}"), std::string::npos);
  }
  // The socket closed with the block above, and the core notices that a little later, hence a
  // second poll.
  for (int i = 0; i < 200 && core.openConnections("mixed-main") != 0; ++i) usleep(5000);
  EXPECT_EQ(core.openConnections("mixed-main"), 0);
  EXPECT_EQ(core.overrideTarget(), "");
}

}  // namespace

}  // namespace fake_core_itest
