/*
 * Copies the worker side's three programs into a folder of the test's own and finds their
 * processes by the paths of the copies. The constructor does the file work; the other methods
 * derive paths from the root or look up processes. It creates bin/ and run/, while log/ is only
 * named.
 */
#include "testing/worker_layout.h"

#include "app/core/ipc/worker_contract.h"
#include "app/platform/linux/xdg_folders.h"
#include "testing/child_process.h"
#include "testing/fake_core_fixture.h"

namespace talpex::testkit {
namespace {

namespace fs = std::filesystem;
namespace wc = worker_contract;

}  // namespace

WorkerLayout::Programs WorkerLayout::Programs::built() {
  return {TALPEX_SVC_HOST_PROGRAM, TALPEX_WORKER_PROGRAM, FakeCoreFixture::program()};
}

WorkerLayout::Programs WorkerLayout::Programs::in(const fs::path& folder) {
  return {folder / wc::hostProgram, folder / wc::workerProgram, folder / "xray"};
}

WorkerLayout::WorkerLayout(fs::path root, const Programs& programs) : _root(std::move(root)) {
  fs::create_directories(bin());
  fs::create_directories(runDir());
  // As the release installs them, whatever the umask: the worker runs no
  // core that others may change, nor one in a folder others may write.
  fs::permissions(bin(), fs::perms(0755));
  // Each source takes a fixed name in bin/, whatever its own is: the built fake core becomes
  // bin/xray, the path corePids() looks for.
  for (const auto& [from, name] : {std::pair{programs.host, wc::hostProgram}, std::pair{programs.worker, wc::workerProgram},
                                   std::pair{programs.core, std::string_view("xray")}}) {
    // Without an overwrite option this throws when the target exists, so a second layout over the
    // same root fails here.
    fs::copy_file(from, bin() / name);
    fs::permissions(bin() / name, fs::perms(0755));
  }
}

fs::path WorkerLayout::hostProgram() const { return bin() / wc::hostProgram; }

std::string WorkerLayout::socketPath() const { return (runDir() / wc::socketName).string(); }

std::vector<std::pair<std::string, std::string>> WorkerLayout::environment() const {
  return {{std::string(XdgFolders::kRunDirVariable), runDir().string()},
          {std::string(XdgFolders::kLogDirVariable), logDir().string()}};
}

std::vector<pid_t> WorkerLayout::hostPids() const { return pidsRunning(hostProgram()); }
std::vector<pid_t> WorkerLayout::workerPids() const { return pidsRunning(bin() / wc::workerProgram); }
std::vector<pid_t> WorkerLayout::corePids() const { return pidsRunning(bin() / "xray"); }

}  // namespace talpex::testkit
