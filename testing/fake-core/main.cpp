// talpex-fake-core run -c <config.json>
//
// A stand-in for the proxy core in tests: serves the configuration's control
// API (gRPC over cleartext HTTP/2) and the HTTP side of its mixed inbounds,
// each outbound tag being a line the test scripts over the Unix socket named
// by TALPEX_FAKE_CORE_SCRIPT. No TUN, no routes; relays to loopback only.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "fake_core_api.h"
#include "fake_core_config.h"
#include "fake_core_inbound.h"
#include "fake_core_script.h"
#include "fake_core_state.h"

namespace {

nlohmann::json readConfig(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "run" || std::string(argv[2]) != "-c") {
    std::cerr << "usage: talpex-fake-core run -c <config.json>\n";
    return 2;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread inherits the mask
  try {
    fake_core::State state(fake_core::parseConfig(readConfig(argv[3])));
    boost::asio::io_context io;
    fake_core::Inbounds inbounds(io, state);
    inbounds.start();
    std::unique_ptr<fake_core::Script> script;
    if (const char* path = std::getenv("TALPEX_FAKE_CORE_SCRIPT"); path && *path) {
      script = std::make_unique<fake_core::Script>(io, state, path);
      script->start();
    }
    fake_core::ControlApi api(state);
    api.start();
    std::thread loop([&io] {
      auto guard = boost::asio::make_work_guard(io);
      io.run();
    });
    std::cout << "fake core started" << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    api.stop();
    io.stop();
    loop.join();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "fake core: " << e.what() << std::endl;
    return 1;
  }
}
