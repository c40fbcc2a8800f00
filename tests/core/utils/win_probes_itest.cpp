/*
 * Runs the adapter and security probes on Linux. The first test builds tun and tap links in a
 * private network namespace, lets the probe write its findings to a temporary UI log, then reads
 * that log back as text. The second pins the values that stay constant on this platform.
 */
#include <gtest/gtest.h>

#include "app/core/utils/platform_flags.h"
#include "app/core/utils/ui_log.h"
#include "app/core/utils/win_adapter_probe.h"
#include "app/core/utils/win_security_probe.h"
#include "testing/dbus_mock.h"
#include "testing/net_namespace.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace win_probes_itest {
namespace {

// ASSERT_EQ returns from this helper only, so after a failed command the calling test is marked
// failed but still runs on.
void ip(const std::vector<std::string>& args) {
  ASSERT_EQ(testkit::net_namespace::ip(args).status, 0) << args.at(0);
}

TEST(WinAdapterProbeTest, ListsOtherTunnelLinksButNeverOurOwn) {
  // Must come before the first probe: "no third-party virtual adapters" can only hold where the
  // host's own links are out of sight.
  testkit::net_namespace::enterPrivate();
  testkit::TempDir dir("talpex-probe");
  UiLog::configure({dir.path()}, Clock::system());
  WinAdapterProbe probe;
  testkit::runTask(probe.logThirdPartyAdapters("degraded"));
  ip({"tuntap", "add", "dev", "tun7", "mode", "tun"});
  ip({"tuntap", "add", "dev", "tap7", "mode", "tap"});
  ip({"tuntap", "add", "dev", "Talpex-Tun", "mode", "tun"});
  ip({"link", "set", "tap7", "up"});
  testkit::runTask(probe.logThirdPartyAdapters("startFailed"));
  UiLog::restoreDefaults();
  const std::string log = testkit::readFile(dir / "ui.log");
  EXPECT_NE(log.find("] adapterProbe(degraded): no third-party virtual adapters\n"), std::string::npos) << log;
  // A tap with no carrier reports "down" even when set up.
  const auto at = log.find("] adapterProbe(startFailed): ");
  ASSERT_NE(at, std::string::npos) << log;
  // Cuts out the second probe's line alone, so the checks below cannot match text from the
  // "degraded" run.
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("tun7|tun|down"), std::string::npos) << line;
  EXPECT_NE(line.find("tap7|tap|"), std::string::npos) << line;
  EXPECT_NE(line.find(" ;; "), std::string::npos) << line;
  EXPECT_EQ(line.find("Talpex"), std::string::npos) << line;
  EXPECT_EQ(line.find("lo|"), std::string::npos) << line;
}

TEST(PlatformProbesTest, ConstantFlagsAndTheEmptySecurityList) {
  EXPECT_TRUE(WinSecurityProbe::detect().empty());
  // Comparing addresses shows that both calls return a reference to one and the same list.
  EXPECT_EQ(&WinSecurityProbe::detect(), &WinSecurityProbe::detect());
  EXPECT_FALSE(PlatformHelper::windowIsContentSized);
  EXPECT_TRUE(LinuxTrayProbe::available().get());
  auto handle = LinuxTrayProbe::available().listen([](bool, bool) {});
  EXPECT_TRUE(handle.active());
}

}  // namespace
}  // namespace win_probes_itest
}  // namespace talpex
