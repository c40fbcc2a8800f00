#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace talpex::testkit {

// A peer program (nginx, tinyproxy) run as a child of the test. It gets
// SIGKILL when the test process dies, so a crashed test leaves no server.
class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH and in /usr/sbin) with its output in `logPath`.
  ChildProcess(std::vector<std::string> argv, const std::string& logPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running();
  // SIGTERM, then SIGKILL after a second; waits for the end.
  void stop();
  pid_t pid() const { return _pid; }

  // The absolute path of a program, or empty when it is not installed.
  static std::string find(const std::string& program);

 private:
  pid_t _pid = -1;
};

// Waits (up to `limitMs` of real time) until a TCP connect to address:port
// succeeds: the peer's start-up, not a timing under test.
bool waitUntilListening(const std::string& address, unsigned port, int limitMs = 5000);

// A port that nothing listens on at this moment on `address` (bound and
// released; for peers that cannot take port 0 themselves).
unsigned freePort(const std::string& address = "127.0.0.1");

// The processes now running the program at `path` (by /proc/<pid>/exe; also
// when the file has been removed since), for peers the test did not start
// itself (a daemon launched by the code under test).
std::vector<pid_t> pidsRunning(const std::filesystem::path& path);

// Running, not a zombie waiting for a reaper that may never come.
bool processAlive(pid_t pid);

}  // namespace talpex::testkit
