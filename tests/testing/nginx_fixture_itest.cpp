// The nginx peer: started as the test's own child, on a new port when the
// one it picked was taken meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/child_process.h"
#include "testing/nginx_fixture.h"

namespace nginx_fixture_itest {

using namespace talpex::testkit;

TEST(NginxFixture, PicksAnotherPortWhenItsPickWasTakenAndStopsCleanly) {
  NginxFixture nginx({{"127.0.0.1", 0, "", "", ""}});
  const unsigned picked = nginx.port();
  // Someone else takes the port before nginx binds it.
  const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(picked));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(squatter, 4), 0);

  nginx.start();
  EXPECT_NE(nginx.port(), picked);
  EXPECT_TRUE(waitUntilListening("127.0.0.1", nginx.port(), 1000));
  nginx.stop();
  EXPECT_FALSE(waitUntilListening("127.0.0.1", nginx.port(), 50));
  ::close(squatter);
}

}  // namespace nginx_fixture_itest
