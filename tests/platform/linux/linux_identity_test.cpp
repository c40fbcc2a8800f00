// The Linux identity sources: os-release, the derived machine id, the
// installation id and the facility built from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"
#include "app/platform/linux/installation_id.h"
#include "app/platform/linux/linux_device_info.h"
#include "app/platform/linux/machine_id.h"
#include "app/platform/linux/os_release.h"
#include "testing/temp_dir.h"

namespace linux_identity_test {

using namespace talpex;
namespace fs = std::filesystem;

namespace {

// Tests how a device's identity is put together from os-release files, the machine id file, a
// stored installation id and the kernel release. The parsers and id functions are tested first on
// their own, then LinuxDeviceInfo is run over fixture files and fake host and kernel functions. A
// usable machine id is hashed with the application key; without one, an installation id is loaded
// or created and hashed the same way. If that id cannot be stored, one is kept in memory for the
// run and a diagnostic line is given.
const fs::path kData = fs::path(TALPEX_SOURCE_DIR) / "tests/platform/linux/data";
constexpr const char* kKey = "test-application-key";

// Only the machine id file and the application folder vary between tests. The diagnostics pointer
// is captured as it is, so the vector must outlive the sources and every LinuxDeviceInfo made from
// them; with null the lines are dropped.
LinuxIdentitySources fixtureSources(const fs::path& machineId, const fs::path& appSupport,
                                    std::vector<std::string>* diagnostics = nullptr) {
  LinuxIdentitySources s;
  s.machineIdFile = machineId;
  s.osReleaseFiles = {kData / "os-release-debian"};
  s.installationIdFile = appSupport / "installation-id";
  s.hostName = [] { return std::string("build-host"); };
  s.kernelRelease = [] { return std::string("6.1.0-test-amd64"); };
  s.applicationKey = kKey;
  s.diagnostics = [diagnostics](const std::string& line) {
    if (diagnostics) diagnostics->push_back(line);
  };
  return s;
}

// A SHA-256 result is 32 bytes, so 64 digits in hex; upper case is refused, since the same id in
// another case would be a different string.
bool isHex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(OsRelease, PrettyNameFollowsTheFileFormat) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n", "Fedora Linux 39 (Workstation Edition)"},
      {"PRETTY_NAME=Arch\n", "Arch"},
      {R"(PRETTY_NAME="My \"Best\" OS \\ \$HOME \`x\`")", R"(My "Best" OS \ $HOME `x`)"},
      // single quotes take everything literally
      {R"(PRETTY_NAME='a \"b\"')", R"(a \"b\")"},
      {"# PRETTY_NAME=\"commented\"\n\nNAME=x\n  PRETTY_NAME=\"Indented\"  \n", "Indented"},
      {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "Second"},
      {"PRETTY_NAME=\"Kept\"\nPRETTY_NAME=\"unterminated\n", "Kept"},
      {"PRETTY_NAME=\"Windows line ends\"\r\nID=x\r\n", "Windows line ends"},
      {"PRETTY_NAME=\"Без ASCII\"\n", "Без ASCII"},
      {"NAME=Minimal\n", "Linux"},
      {"PRETTY_NAME=\"\"\n", "Linux"},
      {"", "Linux"},
      {"garbage line\n=novalue\n1KEY=x\nPRETTY_NAME=\"After garbage\"", "After garbage"},
  };
  // The last well-formed assignment wins, so "Second" replaces "First", but an unterminated value
  // does not displace "Kept". A missing or empty name gives "Linux". The last case has no line end
  // after its value and must still be read.
  for (const auto& c : cases) {
    EXPECT_EQ(os_release::prettyName(c.text), c.expected) << c.text;
  }
}

TEST(OsRelease, ParseReadsEveryAssignment) {
  // The dereference needs the fixture file to exist, as read gives an empty optional for a file it
  // cannot find.
  const auto values = os_release::parse(*atomic_file::read(kData / "os-release-debian"));
  EXPECT_EQ(values.at("ID"), "debian");
  EXPECT_EQ(values.at("VERSION_ID"), "12");
  EXPECT_EQ(values.at("VERSION_CODENAME"), "bookworm");
  EXPECT_EQ(values.at("HOME_URL"), "https://www.debian.org/");
}

TEST(MachineId, DeriveIsHmacSha256AsLowerHex) {
  // RFC 4231, test case 2.
  EXPECT_EQ(machine_id::derive("what do ya want for nothing?", "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The key takes part in the result, so one machine has different ids under different application
  // keys.
  EXPECT_NE(machine_id::derive("abc", "key-1"), machine_id::derive("abc", "key-2"));
}

TEST(MachineId, ReadRemovesBracesAndTreatsMissingEmptyAndPlaceholderAsAbsent) {
  EXPECT_EQ(machine_id::read(kData / "machine-id"), "5f3a9c0e7b214d6f8a1e2c3b4d5e6f70");
  // The same id as in the plain fixture, with the braces gone; later tests rely on both giving one
  // derived id.
  EXPECT_EQ(machine_id::read(kData / "machine-id-braces"), "5f3a9c0e7b214d6f8a1e2c3b4d5e6f70");
  EXPECT_EQ(machine_id::read(kData / "machine-id-empty"), std::nullopt);
  EXPECT_EQ(machine_id::read(kData / "machine-id-blank"), std::nullopt);
  EXPECT_EQ(machine_id::read(kData / "machine-id-uninitialized"), std::nullopt);
  EXPECT_EQ(machine_id::read(kData / "no-such-file"), std::nullopt);
  EXPECT_EQ(machine_id::read(kData), std::nullopt);  // a folder cannot be read as a file
}

TEST(InstallationId, IsMadeOnceStoredPrivateAndReadBack) {
  testkit::TempDir dir;
  // The "nested" folder does not exist yet, so loadOrCreate has to make it before it can store the
  // id.
  const fs::path file = dir.path() / "nested" / "installation-id";
  const std::string first = installation_id::loadOrCreate(file);
  EXPECT_TRUE(installation_id::isWellFormed(first)) << first;
  EXPECT_EQ(installation_id::loadOrCreate(file), first);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  testkit::TempDir other;
  EXPECT_NE(installation_id::loadOrCreate(other.path() / "installation-id"), first);
}

TEST(InstallationId, ADamagedFileIsReplacedAndAnUnwritableFolderFails) {
  testkit::TempDir dir;
  const fs::path file = dir.path() / "installation-id";
  atomic_file::write(file, "not an id\n");
  const std::string id = installation_id::loadOrCreate(file);
  EXPECT_TRUE(installation_id::isWellFormed(id));
  // The id is stored with a line end after it, which has to be trimmed before the id is hashed or
  // compared.
  EXPECT_EQ(*atomic_file::read(file), id + "\n");

  // A regular file where a folder is needed makes storing fail for root too, which permission bits
  // would not do.
  atomic_file::write(dir.path() / "plain-file", "x");
  EXPECT_THROW(installation_id::loadOrCreate(dir.path() / "plain-file" / "installation-id"), Error);
  EXPECT_THROW(installation_id::loadOrCreate(fs::path()), Error);
}

TEST(LinuxDeviceInfo, ReadsEverySourceAndNeverSendsTheRawMachineId) {
  testkit::TempDir dir;
  LinuxDeviceInfo info(fixtureSources(kData / "machine-id", dir.path()));
  const std::string id = info.machineId();
  EXPECT_TRUE(isHex64(id)) << id;
  EXPECT_EQ(id, machine_id::derive("5f3a9c0e7b214d6f8a1e2c3b4d5e6f70", kKey));
  EXPECT_EQ(id.find("5f3a9c0e7b214d6f8a1e2c3b4d5e6f70"), std::string::npos);
  EXPECT_EQ(info.osName(), "Linux");
  // The version is the kernel release, not the VERSION_ID of 12 in the os-release fixture.
  EXPECT_EQ(info.osVersion(), "6.1.0-test-amd64");
  EXPECT_EQ(info.productName(), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.hostName(), "build-host");
  // The machine id was there: no installation id is made.
  EXPECT_FALSE(fs::exists(dir.path() / "installation-id"));

  // Stable: another reader of the same machine derives the same id; braces
  // around the stored id do not change it.
  EXPECT_EQ(LinuxDeviceInfo(fixtureSources(kData / "machine-id-braces", dir.path())).machineId(), id);
}

TEST(LinuxDeviceInfo, MissingOrEmptyMachineIdUsesTheStoredInstallationId) {
  for (const char* name : {"machine-id-empty", "machine-id-blank", "machine-id-uninitialized", "no-such-file"}) {
    SCOPED_TRACE(name);
    testkit::TempDir dir, otherDir;
    const std::string id = LinuxDeviceInfo(fixtureSources(kData / name, dir.path())).machineId();
    // Reads what machineId has just written as a side effect; nothing was in the folder before
    // that call.
    const auto stored = atomic_file::read(dir.path() / "installation-id");
    ASSERT_TRUE(stored.has_value());
    // The installation id takes the same path as a machine id: trimmed, then hashed with the key.
    // Hashing it with its line end would give another value.
    EXPECT_EQ(id, machine_id::derive(utf_text::trimAscii(*stored), kKey));
    // Same folder, next start: same device. Another installation: another one.
    EXPECT_EQ(LinuxDeviceInfo(fixtureSources(kData / name, dir.path())).machineId(), id);
    EXPECT_NE(LinuxDeviceInfo(fixtureSources(kData / name, otherDir.path())).machineId(), id);
    // Hashing an empty id would give one shared value to every machine that has no machine id.
    EXPECT_NE(id, machine_id::derive("", kKey));
  }
}

TEST(LinuxDeviceInfo, UnstorableInstallationIdFallsBackToOneForThisRun) {
  testkit::TempDir dir;
  atomic_file::write(dir.path() / "plain-file", "x");
  std::vector<std::string> said;
  // The application folder is a plain file here, so "plain-file/installation-id" can be neither
  // read nor created.
  LinuxDeviceInfo info(fixtureSources(kData / "machine-id-empty", dir.path() / "plain-file", &said));
  const std::string id = info.machineId();
  EXPECT_TRUE(isHex64(id));
  EXPECT_EQ(info.machineId(), id);  // settled for the run
  // Two calls to machineId gave one line, so the second call reused the settled id without trying
  // to store it again.
  ASSERT_EQ(said.size(), 1u);
  // rfind with position 0 matches at the start only, which leaves the system's own error text
  // after the prefix unchecked.
  EXPECT_EQ(said[0].rfind("Installation id not stored, using one for this run: Exception: ", 0), 0u) << said[0];
  testkit::TempDir other;
  atomic_file::write(other.path() / "plain-file", "x");
  // A second instance that cannot store its id either gets a different one, so the fallback is not
  // a fixed value.
  EXPECT_NE(LinuxDeviceInfo(fixtureSources(kData / "machine-id-empty", other.path() / "plain-file")).machineId(), id);
}

TEST(LinuxDeviceInfo, ProductNameFallsBackToTheSecondFileAndFailsWithoutAny) {
  testkit::TempDir dir;
  auto sources = fixtureSources(kData / "machine-id", dir.path());
  // The first file is missing, so the second is read; it has no usable name and gives the default
  // "Linux".
  sources.osReleaseFiles = {kData / "no-such-file", kData / "os-release-no-pretty"};
  EXPECT_EQ(LinuxDeviceInfo(sources).productName(), "Linux");
  sources.osReleaseFiles = {kData / "no-such-file"};
  // With no readable file at all the call fails, unlike a file that merely lacks the name.
  EXPECT_THROW(LinuxDeviceInfo(sources).productName(), Error);
  sources.kernelRelease = [] { return std::string(); };
  EXPECT_THROW(LinuxDeviceInfo(sources).osVersion(), Error);
}

TEST(LinuxDeviceInfo, SystemSourcesAnswer) {
  // These ask the real machine, so only non-empty answers and the file name can be expected, not
  // exact values.
  EXPECT_FALSE(linux_device_info::systemHostName().empty());
  EXPECT_FALSE(linux_device_info::systemKernelRelease().empty());
  EXPECT_EQ(LinuxIdentitySources::system().installationIdFile.filename(), "installation-id");
}

}  // namespace linux_identity_test
