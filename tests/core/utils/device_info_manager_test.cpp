// The identification headers and the raw identity map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/utils/device_info_manager.h"
#include "app/platform/linux/linux_device_info.h"
#include "app/platform/linux/machine_id.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace device_info_manager_test {

using namespace talpex;
namespace fs = std::filesystem;

namespace {

const fs::path kIdentityData = fs::path(TALPEX_SOURCE_DIR) / "tests/platform/linux/data";
constexpr const char* kKey = "test-application-key";
// The id that both machine-id and machine-id-braces must reduce to: the first test below expects
// the same derived X-HWID from either file.
const std::string kRawMachineId = "5f3a9c0e7b214d6f8a1e2c3b4d5e6f70";

// A facility whose every read can be made to fail, counting reads.
struct FakeDevice : DeviceInfoSource {
  std::string id = "{0A1B2C3D-4E5F}", os = "Linux", version = "6.1.0", product = "Debian GNU/Linux 12 (bookworm)",
              host = "desk";
  // Empty by default, which matches none of the names passed to check, so all reads succeed.
  std::string failAt;  // name of the first read that throws
  int hostReads = 0;
  std::string check(const char* what, const std::string& v) {
    if (failAt == what) throw Error(std::string(what) + " unavailable");
    return v;
  }
  std::string machineId() override { return check("machineId", id); }
  std::string osName() override { return check("osName", os); }
  std::string osVersion() override { return check("osVersion", version); }
  std::string productName() override { return check("productName", product); }
  std::string hostName() override {
    // Counted before the check, so a read that throws counts as well. Tests use the number to tell
    // how often the device was gathered.
    ++hostReads;
    return check("hostName", host);
  }
};

struct Fixture {
  std::vector<std::string> console;
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  // The console callback captures this, so the Fixture has to outlive the manager built from these
  // inputs. The device is shared, which lets a test change it afterwards. activeCore keeps its
  // default.
  DeviceInfoManager::Inputs inputs() {
    DeviceInfoManager::Inputs in;
    in.device = device;
    in.appVersion = [] { return std::string("1.4.2"); };
    in.console = [this](const std::string& line) { console.push_back(line); };
    return in;
  }
};

// Only the machine id file, the directory and the host name vary; the OS release and kernel are
// fixed so that expected headers can be written out. Managers given the same appSupport share one
// installation-id file, as two starts on one machine would.
LinuxIdentitySources linuxSources(const fs::path& machineId, const fs::path& appSupport, std::string host) {
  LinuxIdentitySources s;
  s.machineIdFile = machineId;
  s.osReleaseFiles = {kIdentityData / "os-release-debian"};
  s.installationIdFile = appSupport / "installation-id";
  s.hostName = [host] { return host; };
  s.kernelRelease = [] { return std::string("6.1.0-test-amd64"); };
  s.applicationKey = kKey;
  return s;
}

DeviceInfoManager linuxManager(const fs::path& machineId, const fs::path& appSupport, std::string host = "build-host") {
  DeviceInfoManager::Inputs in;
  in.device = std::make_shared<LinuxDeviceInfo>(linuxSources(machineId, appSupport, std::move(host)));
  in.appVersion = [] { return std::string("1.4.2"); };
  return DeviceInfoManager(std::move(in));
}

// Lists the keys in the map's own order, so that a header out of place shows up apart from any
// wrong value.
std::vector<std::string> keys(const IdentityMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

}  // namespace

TEST(DeviceInfoManager, HeaderAndRawMapsCarryTheLinuxIdentityInOrder) {
  testkit::TempDir dir;
  auto manager = linuxManager(kIdentityData / "machine-id-braces", dir.path());
  const auto headers = testkit::runTask(manager.getHeaders());
  const auto raw = testkit::runTask(manager.getRawInfo());

  // The header carries an id derived from the machine id and the application key, not the machine
  // id itself.
  const std::string hwid = machine_id::derive(kRawMachineId, kKey);
  const IdentityMap expectedHeaders{
      {"X-HWID", hwid},
      {"X-Device-OS", "Linux"},
      {"X-Ver-OS", "6.1.0-test-amd64"},
      {"X-Device-Model", "build-host (Debian GNU/Linux 12 (bookworm))"},
      {"User-Agent", "Talpex/1.4.2 Linux/6.1.0-test-amd64"},
      {"X-App-Version", "1.4.2"},
      {"X-Client-Core", "xray"},
      {"X-Client-Core-Version", "26.11.9"},
      {"X-Client-Features", "xhttp-cdn"},
  };
  EXPECT_EQ(keys(*headers), keys(expectedHeaders));
  EXPECT_EQ(*headers, expectedHeaders);
  // The raw map is the first six entries, from X-HWID to X-App-Version; the three about the client
  // core belong to the headers alone.
  const IdentityMap expectedRaw(expectedHeaders.begin(), expectedHeaders.begin() + 6);
  EXPECT_EQ(keys(*raw), keys(expectedRaw));
  EXPECT_EQ(*raw, expectedRaw);

  // Neither map carries the system's raw machine id.
  for (const auto* m : {headers.get(), raw.get()}) {
    // Searches inside each value, so the raw id would also be found as part of a longer text.
    for (const auto& [k, v] : *m) EXPECT_EQ(v.find(kRawMachineId), std::string::npos) << k;
  }
  // A second manager on the same machine sends the same device id.
  EXPECT_EQ(testkit::runTask(linuxManager(kIdentityData / "machine-id", dir.path()).getHeaders())->at("X-HWID"), hwid);
}

TEST(DeviceInfoManager, GathersOnceAndHandsOutTheSameMaps) {
  Fixture f;
  DeviceInfoManager manager(f.inputs());
  const auto h1 = testkit::runTask(manager.getHeaders());
  const auto r1 = testkit::runTask(manager.getRawInfo());
  const auto h2 = testkit::runTask(manager.getHeaders());
  // Changed after the first gathering, so the new name must not appear in what is handed out
  // later.
  f.device->host = "renamed";
  const auto r2 = testkit::runTask(manager.getRawInfo());
  // Compares pointers, not contents: callers get the very same map back. The single host read
  // below shows that headers and raw info come from one gathering.
  EXPECT_EQ(h1.get(), h2.get());
  EXPECT_EQ(r1.get(), r2.get());
  EXPECT_EQ(f.device->hostReads, 1);
  EXPECT_EQ(r2->at("X-Device-Model"), "desk (Debian GNU/Linux 12 (bookworm))");
  // The facility's braces never reach the header.
  EXPECT_EQ(h1->at("X-HWID"), "0A1B2C3D-4E5F");
  EXPECT_TRUE(f.console.empty());
}

// A host name may hold any UTF-8, but the header value is cut down to printable ASCII: ö and the
// curly apostrophe vanish without a substitute, turning Jörg’s into Jrgs. The raw map keeps the
// name as read.
TEST(DeviceInfoManager, NonAsciiHostNameStaysRawButLeavesTheHeader) {
  testkit::TempDir dir;
  auto manager = linuxManager(kIdentityData / "machine-id", dir.path(), "Jörg’s Laptop");
  EXPECT_EQ(testkit::runTask(manager.getRawInfo())->at("X-Device-Model"), "Jörg’s Laptop (Debian GNU/Linux 12 (bookworm))");
  EXPECT_EQ(testkit::runTask(manager.getHeaders())->at("X-Device-Model"), "Jrgs Laptop (Debian GNU/Linux 12 (bookworm))");
}

// Bytes outside printable ASCII are dropped first, then runs of spaces shrink to one and the ends
// are trimmed; if nothing is left the result is Unknown. "Zoë ПК (Debian)" becomes "Zo  (Debian)"
// with two spaces, then "Zo (Debian)". As tabs go before spaces are merged, they join their
// neighbours instead of separating them.
TEST(DeviceInfoManager, AsciiSafeModel) {
  struct Case {
    const char* model;
    const char* expected;
  } cases[] = {
      {"desk (Debian GNU/Linux 12 (bookworm))", "desk (Debian GNU/Linux 12 (bookworm))"},
      {"Юлин ноутбук", "Unknown"},
      {"日本語", "Unknown"},
      {"", "Unknown"},
      {"   ", "Unknown"},
      {"  a   b  ", "a b"},
      // Tabs and line ends are outside the printable range and go first.
      {"a\tb\nc", "abc"},
      {"Zoë ПК (Debian)", "Zo (Debian)"},
      {"x\xa0y", "xy"},  // a stray non-UTF-8 byte
      {"~!@# $%^", "~!@# $%^"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceInfoManager::asciiSafe(c.model), c.expected) << c.model;
}

TEST(DeviceInfoManager, UnreadableDeviceInformationUsesTheFallbacks) {
  Fixture f;
  // The machine id is read first, so a failure here leaves every device value at its fallback. The
  // app version comes from elsewhere and still reaches the User-Agent.
  f.device->failAt = "machineId";
  DeviceInfoManager manager(f.inputs());
  const auto headers = testkit::runTask(manager.getHeaders());
  EXPECT_EQ(headers->at("X-HWID"), "unknown");
  EXPECT_EQ(headers->at("X-Device-OS"), "unknown");
  EXPECT_EQ(headers->at("X-Ver-OS"), "unknown");
  EXPECT_EQ(headers->at("X-Device-Model"), "unknown");
  EXPECT_EQ(testkit::runTask(manager.getRawInfo())->at("X-Device-Model"), "unknown");
  EXPECT_EQ(headers->at("User-Agent"), "Talpex/1.4.2 unknown/unknown");
  // One line for two calls: the fallback values are kept like good ones, and the second call does
  // not try the device again.
  EXPECT_EQ(f.console, (std::vector<std::string>{"Error getting device info: Exception: machineId unavailable"}));
}

// The values are read in the order machine id, OS name, OS version, then the two parts of the
// model. A failure ends the reading, so what came before stays and the rest is unknown. The model
// is set only as a whole: when productName fails, a host name that could be read is not used
// alone.
TEST(DeviceInfoManager, ValuesReadBeforeAFailureStayAndTheModelIsUnknown) {
  struct Case {
    const char* failAt;
    const char* hwid;
    const char* os;
    const char* osVersion;
  } cases[] = {
      {"osVersion", "0A1B2C3D-4E5F", "Linux", "unknown"},
      {"hostName", "0A1B2C3D-4E5F", "Linux", "6.1.0"},
      {"productName", "0A1B2C3D-4E5F", "Linux", "6.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    Fixture f;
    f.device->failAt = c.failAt;
    DeviceInfoManager manager(f.inputs());
    const auto raw = testkit::runTask(manager.getRawInfo());
    EXPECT_EQ(raw->at("X-HWID"), c.hwid);
    EXPECT_EQ(raw->at("X-Device-OS"), c.os);
    EXPECT_EQ(raw->at("X-Ver-OS"), c.osVersion);
    EXPECT_EQ(raw->at("X-Device-Model"), "unknown");
    EXPECT_EQ(testkit::runTask(manager.getHeaders())->at("X-Device-Model"), "unknown");
    EXPECT_EQ(f.console.size(), 1u);
  }
}

TEST(DeviceInfoManager, MissingPackageInformationGivesVersionZero) {
  Fixture f;
  auto in = f.inputs();
  // Throws a standard exception instead of the project's Error, so the fallback has to cover both.
  // The device values are not affected.
  in.appVersion = []() -> std::string { throw std::runtime_error("no package"); };
  DeviceInfoManager manager(std::move(in));
  const auto headers = testkit::runTask(manager.getHeaders());
  EXPECT_EQ(headers->at("X-App-Version"), "0.0.0");
  EXPECT_EQ(headers->at("User-Agent"), "Talpex/0.0.0 Linux/6.1.0");
  EXPECT_EQ(f.console, (std::vector<std::string>{"Failed to get package info: no package"}));
}

TEST(DeviceInfoManager, ClientFeaturesHeaderFollowsTheActiveCore) {
  {
    Fixture f;
    auto in = f.inputs();
    // A core with no features leaves the header out instead of sending it empty: eight entries
    // remain of the usual nine, and the core version is last.
    in.activeCore = [] { return CoreIdentity{"xray", "26.11.9", {}}; };
    DeviceInfoManager manager(std::move(in));
    const auto headers = testkit::runTask(manager.getHeaders());
    EXPECT_EQ(headers->size(), 8u);
    EXPECT_EQ(headers->count("X-Client-Features"), 0u);
    EXPECT_EQ(std::prev(headers->end())->first, "X-Client-Core-Version");
  }
  {
    Fixture f;
    auto in = f.inputs();
    // Several features are joined with a comma and no space.
    in.activeCore = [] { return CoreIdentity{"other", "1.2", {"a", "b"}}; };
    DeviceInfoManager manager(std::move(in));
    const auto headers = testkit::runTask(manager.getHeaders());
    EXPECT_EQ(headers->at("X-Client-Core"), "other");
    EXPECT_EQ(headers->at("X-Client-Core-Version"), "1.2");
    EXPECT_EQ(headers->at("X-Client-Features"), "a,b");
  }
}

TEST(DeviceInfoManager, AFailedCoreLookupKeepsTheRawMapAndGathersAgainNextTime) {
  Fixture f;
  bool coreFails = true;
  auto in = f.inputs();
  // Captures the flag by reference so that the same manager can fail first and succeed on the next
  // call.
  in.activeCore = [&coreFails] {
    if (coreFails) throw StateError("no core");
    return CoreIdentity{};
  };
  DeviceInfoManager manager(std::move(in));
  EXPECT_THROW(testkit::runTask(manager.getHeaders()), StateError);
  // The raw map is complete before the core is looked up, so it is kept when that lookup throws.
  // The headers are not cached half built.
  ASSERT_NE(manager.cachedRawInfo(), nullptr);
  EXPECT_EQ(manager.cachedHeaders(), nullptr);
  coreFails = false;
  const auto headers = testkit::runTask(manager.getHeaders());
  EXPECT_EQ(headers->at("X-Client-Core"), "xray");
  // The retry reads the device again although a raw map was already cached, hence two host reads.
  EXPECT_EQ(f.device->hostReads, 2);
}

// Without a usable machine id the X-HWID depends on the installation-id file in the support
// directory. Directory a plays one machine and b another: two managers on a must agree, and b must
// differ. An empty id file counts the same as a missing one.
TEST(DeviceInfoManager, MachinesWithoutAMachineIdAreToldApart) {
  testkit::TempDir a, b;
  for (const char* name : {"machine-id-empty", "no-such-file"}) {
    SCOPED_TRACE(name);
    const auto first = testkit::runTask(linuxManager(kIdentityData / name, a.path()).getHeaders())->at("X-HWID");
    const auto again = testkit::runTask(linuxManager(kIdentityData / name, a.path()).getHeaders())->at("X-HWID");
    const auto other = testkit::runTask(linuxManager(kIdentityData / name, b.path()).getHeaders())->at("X-HWID");
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_NE(first, "unknown");
    EXPECT_NE(first, "");
  }
}

}  // namespace device_info_manager_test
