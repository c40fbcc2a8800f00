// The interface listing, in a private network namespace that holds only lo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/features/vpn/core/xray_cdn.h"
#include "app/platform/linux/linux_network_interfaces.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"

namespace linux_network_interfaces_itest {

using namespace talpex;

// Enters a private network namespace and checks that ::1 on lo is the one IPv6 address listed and
// does not count as usable IPv6.
TEST(LinuxNetworkInterfaces, ListsLoopbackAloneAndFindsNoUsableIpv6There) {
  testkit::net_namespace::enterPrivate();
  // Looked up after entering the namespace; without kernel IPv6 the list could not hold ::1 and
  // the size check would fail.
  if (!std::filesystem::exists("/proc/net/if_inet6")) GTEST_SKIP() << "the kernel has no IPv6";

  const auto addresses = LinuxNetworkInterfaces().ipv6Addresses();
  InterfaceAddress loopback{"lo", {}};
  loopback.address[15] = 1;  // ::1
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].name, loopback.name);
  EXPECT_EQ(addresses[0].address, loopback.address);
  EXPECT_FALSE(testkit::runTask(XrayCdn::hasUsableIpv6()));
}

}  // namespace linux_network_interfaces_itest
