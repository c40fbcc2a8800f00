// The Linux folders the product's own variables move: the worker's run
// folder and the product's log folder, read afresh at each call, for the
// desktop program as for svc_host and the worker.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/ipc/windows_service_manager.h"
#include "app/platform/linux/xdg_folders.h"
#include "testing/scoped_environment.h"

namespace xdg_folders_test {

using namespace talpex;
namespace fs = std::filesystem;

TEST(XdgFolders, TheWorkerRunAndProductLogFoldersFollowTheirVariables) {
  struct Case {
    const char* what;
    std::optional<std::string> value;  // none: unset
    bool moved;
  };
  const std::vector<Case> cases{
      {"unset", std::nullopt, false}, {"empty", "", false}, {"set", "/tmp/talpex-elsewhere", true}};
  for (const auto& c : cases) {
    testkit::ScopedEnvironment environment;
    for (const auto name : {XdgFolders::kRunDirVariable, XdgFolders::kLogDirVariable}) {
      c.value ? environment.set(std::string(name), *c.value) : environment.unset(std::string(name));
    }
    environment.set("XDG_STATE_HOME", "/tmp/talpex-state");
    const XdgFolders folders;
    const fs::path run = c.moved ? fs::path(*c.value) : fs::path("/run/talpex");
    const fs::path log = c.moved ? fs::path(*c.value) : fs::path("/var/log/talpex");
    EXPECT_EQ(folders.workerRun(), run) << c.what;
    EXPECT_EQ(folders.productLog(), log) << c.what;
    EXPECT_EQ(folders.logFolders(), (std::vector<fs::path>{log, "/tmp/talpex-state/talpex"})) << c.what;
    // The desktop program's worker socket, for its exchanges and its starter alike.
    EXPECT_EQ(NamedPipeClient().socketPath(), (run / "TalpexService").string()) << c.what;
    EXPECT_EQ(WindowsServiceManager::Options{}.socketPath, (run / "TalpexService").string()) << c.what;
  }
}

}  // namespace xdg_folders_test
