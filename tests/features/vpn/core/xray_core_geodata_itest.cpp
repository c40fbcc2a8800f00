// Rule data written into a folder that runs out of space part-way: the old
// copy must stay whole and usable.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include "app/core/runtime/atomic_file.h"
#include "testing/xray_core_harness.h"

namespace xray_core_geodata_itest {

using namespace talpex;
using namespace talpex::coretest;
using testkit::runTask;

TEST(XrayCoreGeodata, AWriteCutByAFullDiskKeepsTheOldCopy) {
  XrayCoreHarness h;
  const auto rules = h.tmp / "rules";
  std::filesystem::create_directories(rules);
  // A private mount namespace, so the tiny file system is the test's alone.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", rules.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root for a private tmpfs";
  }
  const std::string old(20000, 'o');
  atomic_file::write(rules / "geosite.dat", old);
  atomic_file::write(rules / "geoip.dat", old);
  h.assets.rules = std::string(200000, 'n');  // larger than the whole file system

  const std::vector<VpnNode> nodes = {realityNode()};
  runTask(h.core->generateConfig(nodes[0], nodes));
  EXPECT_EQ(atomic_file::read(rules / "geosite.dat"), old);
  EXPECT_EQ(atomic_file::read(rules / "geoip.dat"), old);
  ASSERT_EQ(h.console.size(), 2u);
  EXPECT_NE(h.console[0].find("XrayCore: copy geosite.dat failed: "), std::string::npos);
  EXPECT_NE(h.console[0].find("(using stale copy)"), std::string::npos) << h.console[0];
  ::umount(rules.c_str());
}

}  // namespace xray_core_geodata_itest
