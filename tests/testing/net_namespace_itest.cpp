// The private network namespace of the test peers: fixed ports on several
// loopback addresses, with nginx as a child inside it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/child_process.h"
#include "testing/net_namespace.h"
#include "testing/nginx_fixture.h"

namespace net_namespace_itest {

using namespace talpex::testkit;

namespace {

// Inside the namespace a privileged port is free whatever the host runs.
bool canBind(const char* address, unsigned port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &sa.sin_addr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TEST(NetNamespace, FixedPortsOnSeveralLoopbackAddressesBelongToTheTest) {
  net_namespace::enterPrivate();
  EXPECT_TRUE(canBind("127.0.0.1", 443));
  NginxFixture nginx({{"127.0.0.2", 443, "", "", ""}, {"127.0.0.7", 443, "", "", ""}});
  nginx.start();
  EXPECT_TRUE(waitUntilListening("127.0.0.2", 443, 1000));
  EXPECT_TRUE(waitUntilListening("127.0.0.7", 443, 1000));
  EXPECT_FALSE(waitUntilListening("127.0.0.3", 443, 50)) << "only the addresses given listen";
  nginx.stop();
}

}  // namespace net_namespace_itest
