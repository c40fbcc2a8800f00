#include "testing/demo/demo_stack.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "app/core/ipc/unix_socket.h"
#include "testing/child_process.h"
#include "testing/demo/demo_backend.h"
#include "testing/demo/demo_home.h"
#include "testing/demo/demo_isolation.h"
#include "testing/demo/demo_session.h"

namespace talpex::demo::demo_stack {
namespace {

using namespace std::chrono_literals;
using testkit::ChildProcess;

constexpr auto kHostReadyLimit = 20s;
constexpr auto kHostStopGrace = 5s;
// How long a program that was asked to end may take before it is killed.
constexpr auto kProgramStopGrace = 10s;

void say(const std::string& text) { std::cout << "demo: " << text << std::endl; }

// Ctrl-C, a kill, and the terminal going away (closing its window must not
// leave the home behind).
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The private world (names, addresses) and the environment every child
// inherits.
void prepare(const DemoHome& home) {
  demo_isolation::furnish(home);
  for (const auto& note : demo_session::adapt(home.deadBus("no-session-bus"))) say(note);
  for (const auto& [name, value] : home.environment()) ::setenv(name.c_str(), value.c_str(), 1);
}

// Waits until svc_host's worker listens on the socket; false when the host
// ended or the limit passed.
bool waitUntilServing(ChildProcess& host, const std::string& socket) {
  const auto end = std::chrono::steady_clock::now() + kHostReadyLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (!host.running()) return false;
    if (unix_socket::listenerInode(socket)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A stop signal that arrived within `wait`, or 0.
int takeStopSignal(std::chrono::nanoseconds wait) {
  const sigset_t signals = stopSignals();
  const timespec limit{0, static_cast<long>(wait.count())};
  const int signal = ::sigtimedwait(&signals, nullptr, &limit);
  return signal > 0 ? signal : 0;
}

// Until the program ends by itself or a stop signal arrives (passed on).
int supervise(ChildProcess& program) {
  while (program.running()) {
    const int signal = takeStopSignal(50ms);
    if (signal == 0) continue;
    say("stopping");
    program.signal(signal);
    if (!program.waitForEnd(kProgramStopGrace)) {
      say("the program did not end in time; it is killed");
      program.stop(0ms);
    }
  }
  return program.exitCode().value_or(1);
}

int runIn(const DemoHome& home, const Json& data, const std::vector<std::string>& command) {
  prepare(home);
  DemoBackend backend(home.ca(), data);
  ChildProcess host({home.worker().hostProgram().string()},
                    ChildProcess::Options{.logPath = home.workerOutput(), .ownGroup = true});
  if (!waitUntilServing(host, home.worker().socketPath())) {
    say("the worker side did not come up; its output:\n" + testkit::readFile(home.workerOutput()));
    host.stop(kHostStopGrace);
    return 1;
  }
  // A stop asked for during the start-up: the program is not started at all.
  if (const int signal = takeStopSignal(0ns)) {
    say("stopping");
    host.stop(kHostStopGrace);
    return 128 + signal;
  }
  int code = 1;
  {
    ChildProcess program(command, ChildProcess::Options{});
    say("sign in as " + backend.account().email + " / " + backend.account().password);
    code = supervise(program);
  }
  host.stop(kHostStopGrace);
  return code;
}

}  // namespace

int run(const std::vector<std::string>& command) {
  // Taken by supervise(), so that a stop during the start-up still removes
  // the home. Every thread started later inherits the mask; ChildProcess
  // clears it for the programs it runs.
  const sigset_t signals = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    demo_isolation::enter();
  } catch (const std::exception& e) {
    say(e.what());
    return 1;
  }
  try {
    const Json data = DemoBackend::builtInData();
    if (ChildProcess::find(command.at(0)).empty()) {
      say("cannot run " + command[0] + ": no such program");
      return 1;
    }
    const DemoHome home;
    return runIn(home, data, command);
  } catch (const std::exception& e) {
    say(std::string("cannot start: ") + e.what());
    return 1;
  }
}

}  // namespace talpex::demo::demo_stack
