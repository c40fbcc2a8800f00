#include "app/core/ipc/windows_service_manager.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace talpex {
namespace windows_service_manager_test {
namespace {

namespace fs = std::filesystem;

// The direct launch finds svc_host beside the program in a build tree, and in
// the daemons' folder of the install tree when the program is installed.
TEST(ServiceHostFolder, BesideTheProgramElseTheInstallTreesDaemonFolder) {
  testkit::TempDir tree;
  fs::create_directories(tree / "build");
  testkit::writeFile(tree / "build" / "svc_host", "");
  fs::create_directories(tree / "usr" / "bin");
  EXPECT_EQ(WindowsServiceManager::hostFolderFor(tree / "build"), tree / "build");
  EXPECT_EQ(WindowsServiceManager::hostFolderFor(tree / "usr" / "bin"), tree / "usr" / "libexec" / "talpex");
  EXPECT_EQ(WindowsServiceManager::hostFolderFor(fs::path()), fs::path());
}

}  // namespace
}  // namespace windows_service_manager_test
}  // namespace talpex
