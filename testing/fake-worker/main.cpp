// talpex-fake-worker: a worker of scripted behaviour for the service host's
// tests, picked by TALPEX_FAKE_WORKER_MODE: "serve" (default), "late" (binds
// after 500 ms), "exit0", "exit7", "nobind", "crash" (aborts 1.5 s after
// binding), "grandchild" (serves, with a child that ignores SIGTERM and
// writes its pid to $TALPEX_RUN_DIR/grandchild.pid), "orphan" (serves, with
// a child in a process group of its own, as a core is, that writes its pid to
// $TALPEX_RUN_DIR/orphan.pid), "hold" (ignores SIGTERM). It answers every
// frame with {"ok":true}, on the socket it was handed (LISTEN_FDS) or one of
// its own.
#include <signal.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/core/ipc/socket_activation.h"
#include "app/core/ipc/unix_socket.h"
#include "app/core/ipc/worker_frame.h"

using namespace std::chrono_literals;

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Serves the socket a service manager handed over (the service host hands
// it on), else one of its own; once it does, writes its pid to
// $TALPEX_RUN_DIR/serving and says so over NOTIFY_SOCKET.
[[noreturn]] void serve(const std::string& path, const std::string& runDir) {
  auto listener = talpex::socket_activation::take(path);
  if (!listener.valid()) listener = talpex::unix_socket::listen(path, 0666);
  std::ofstream(runDir + "/serving") << ::getpid();
  sd_notify(0, "READY=1");
  for (;;) {
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    talpex::UniqueFd conn(fd);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    auto frame = talpex::worker_frame::read(fd, deadline);
    if (frame.io.status == talpex::worker_frame::Status::ok) {
      talpex::worker_frame::writeAll(fd, talpex::worker_frame::encode(R"({"ok":true})"), deadline);
    }
  }
}

}  // namespace

int main() {
  const std::string mode = env("TALPEX_FAKE_WORKER_MODE", "serve");
  const std::string runDir = env("TALPEX_RUN_DIR", "/run/talpex");
  const std::string path = runDir + "/TalpexService";
  if (mode == "exit0") return 0;
  if (mode == "exit7") return 7;
  if (mode == "nobind") {
    for (;;) ::pause();
  }
  if (mode == "late") std::this_thread::sleep_for(500ms);
  if (mode == "hold") ::signal(SIGTERM, SIG_IGN);
  if (mode == "crash") {
    std::thread([] {
      std::this_thread::sleep_for(1500ms);  // well after the host saw it ready
      std::abort();
    }).detach();
  }
  if (mode == "grandchild") {
    pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGTERM, SIG_IGN);
      for (;;) ::pause();
    }
    std::ofstream(runDir + "/grandchild.pid") << child;
  }
  if (mode == "orphan") {
    pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      for (;;) ::pause();
    }
    std::ofstream(runDir + "/orphan.pid") << child;
  }
  serve(path, runDir);
}
