#include "testing/demo/demo_home.h"

#include <unistd.h>

#include "app/core/runtime/private_folder.h"
#include "app/features/vpn/core/core_contract.h"
#include "app/platform/linux/daemon_setup.h"
#include "testing/demo/demo_addresses.h"

namespace talpex::demo {
namespace {

namespace fs = std::filesystem;

std::string hostname() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

}  // namespace

DemoHome::DemoHome() {
  for (const char* folder : {"config", "state", "cache", "etc"}) fs::create_directories(_dir / folder);
  fs::create_directories(_worker.logDir());
  // The core's rule data is installed with the release; without it the
  // program takes copies it finds here. The fake core never reads them. The
  // folders are made as the program makes its own (0700).
  const fs::path rules = _dir / "config" / "talpex" / core_contract::rulesFolderName;
  private_folder::create(rules);
  for (const std::string_view file : {core_contract::geositeFile, core_contract::geoipFile}) {
    testkit::writeFile(rules / file, "stand-in rule data of the demo\n");
  }
  testkit::writeFile(hostsFile(), demo_addresses::hostsFile(hostname()));
  testkit::writeFile(resolverFile(), demo_addresses::resolverFile());
}

testkit::WorkerLayout::Programs DemoHome::workerPrograms() {
  const fs::path own = daemon_setup::ownFolder();
  auto beside = testkit::WorkerLayout::Programs::in(own);
  return !own.empty() && fs::exists(beside.host) ? beside : testkit::WorkerLayout::Programs::built();
}

std::vector<std::pair<std::string, std::string>> DemoHome::environment() const {
  std::vector<std::pair<std::string, std::string>> out{
      {"XDG_CONFIG_HOME", _dir.file("config")},
      {"XDG_STATE_HOME", _dir.file("state")},
      {"XDG_CACHE_HOME", _dir.file("cache")},
      {"GSETTINGS_BACKEND", "memory"},
      {"DBUS_SYSTEM_BUS_ADDRESS", deadBus("no-system-bus")},
      {"SSL_CERT_FILE", _ca.caPath()},
  };
  for (auto& entry : _worker.environment()) out.push_back(std::move(entry));
  return out;
}

}  // namespace talpex::demo
