#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/worker_layout.h"

namespace talpex::demo {

// The children's temporary home, removed with everything in it when the
// object goes away: their configuration, state and cache folders, the
// worker side as the product lays it out (bin/, run/, log/), the demo's
// certificate authority, stand-in rule data for the core, and the hosts
// and resolver files the namespace mounts over /etc. The worker side is
// copied from beside the running program when it lies there (a copy of the
// demo with its worker side, as its test gives another user), else from
// the build.
class DemoHome {
 public:
  DemoHome();
  DemoHome(const DemoHome&) = delete;
  DemoHome& operator=(const DemoHome&) = delete;

  const std::filesystem::path& path() const { return _dir.path(); }
  const testkit::WorkerLayout& worker() const { return _worker; }
  const testkit::TlsFixture& ca() const { return _ca; }
  std::filesystem::path hostsFile() const { return _dir / "etc" / "hosts"; }
  std::filesystem::path resolverFile() const { return _dir / "etc" / "resolv.conf"; }
  // Where nothing listens: the system bus, and a session bus out of reach.
  std::string deadBus(const std::string& name) const { return "unix:path=" + _dir.file(name); }
  // Where the worker side's own output goes.
  std::string workerOutput() const { return (_worker.logDir() / "worker-side.out").string(); }

  // What the children get: the XDG folders, the worker's run and log
  // folders, GSettings in memory, no system bus, the demo's authority as
  // the only trusted one.
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  static testkit::WorkerLayout::Programs workerPrograms();

  testkit::TempDir _dir{"talpex-demo"};
  testkit::WorkerLayout _worker{_dir.path(), workerPrograms()};
  testkit::TlsFixture _ca{_dir.path().string(), "Talpex Demo CA"};
};

}  // namespace talpex::demo
