/*
 * Writes the configuration into a temporary folder, runs the fake core on it as a child process
 * and polls until it answers. start() first stops an earlier child, and the destructor stops the
 * last one. The script calls inherited from the client use a socket in the same folder.
 */
#include "testing/fake_core_fixture.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace talpex::testkit {

std::string FakeCoreFixture::program() { return TALPEX_FAKE_CORE_PROGRAM; }

FakeCoreFixture::FakeCoreFixture(std::string config)
    : FakeCoreScriptClient(_dir.file("script.sock")), _config(std::move(config)) {
  writeFile(configPath(), _config);
}

FakeCoreFixture::~FakeCoreFixture() { stop(); }

void FakeCoreFixture::start() {
  stop();
  // The worker runs the core with its own command line only, so the script
  // socket comes through the environment the child inherits.
  ::setenv(kVariable, socketPath().c_str(), 1);
  _process = std::make_unique<ChildProcess>(std::vector<std::string>{program(), "run", "-c", configPath()},
                                            _dir.file("core.log"));
  const Json config = json_read::parse(_config);
  std::optional<unsigned> apiPort;
  if (const Json* api = json_read::optObject(config, "api")) {
    const std::string listen = json_read::optString(*api, "listen").value_or("");
    if (const auto colon = listen.rfind(':'); colon != std::string::npos) apiPort = std::stoul(listen.substr(colon + 1));
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // A child that has exited will not come up any more, so its output is reported now and not
    // after the ten seconds.
    if (!_process->running()) throw std::runtime_error("fake core exited: " + output());
    try {
      // send() throws while the script socket does not answer yet; the catch below turns that into
      // another round.
      send(Json{{"op", "state"}});
      if (!apiPort || waitUntilListening("127.0.0.1", *apiPort, 50)) return;
    } catch (const std::runtime_error&) {
    }
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("fake core did not come up: " + output());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void FakeCoreFixture::stop() {
  if (_process) _process->stop();
  _process.reset();
}

bool FakeCoreFixture::running() { return _process && _process->running(); }

}  // namespace talpex::testkit
