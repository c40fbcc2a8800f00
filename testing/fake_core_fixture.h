#pragma once

#include <memory>
#include <string>

#include "app/core/runtime/json_read.h"
#include "testing/child_process.h"
#include "testing/fake_core_script_client.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

// The folder comes first among the bases, so the script client can be given
// a path inside it.
struct FakeCoreFolder {
  TempDir _dir{"talpex-fake-core"};
};

// The fake proxy core (testing/fake-core) run as a child of the test on a
// configuration, with its script socket. Its ports are the configuration's
// own (the product's fixed ports): start it after net_namespace::enterPrivate().
// Every script call waits until the change is in force; a failed call throws.
class FakeCoreFixture : private FakeCoreFolder, public FakeCoreScriptClient {
 public:
  // `config` is the configuration text (XrayCore::generateConfig's, dumped).
  explicit FakeCoreFixture(std::string config);
  ~FakeCoreFixture();
  FakeCoreFixture(const FakeCoreFixture&) = delete;
  FakeCoreFixture& operator=(const FakeCoreFixture&) = delete;

  // Starts the core and waits until its control API (when it has one) and
  // its script answer. Throws with the core's output when it does not come up.
  void start();
  // Stops it (SIGTERM); start() runs it again on the same configuration.
  void stop();
  bool running();

  std::string output() const { return readFile(_dir.file("core.log")); }
  std::string configPath() const { return _dir.file("config.json"); }

  static std::string program();

 private:
  std::string _config;
  std::unique_ptr<ChildProcess> _process;
};

}  // namespace talpex::testkit
