#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace talpex::testkit {

// A peer program (nginx, tinyproxy) run as a child of the test. It gets
// SIGKILL when the test process dies, so a crashed test leaves no server.
// It starts with no signal blocked, whatever the parent blocks.
class ChildProcess {
 public:
  struct Options {
    // Where its output goes; none: the parent's own standard output and error.
    std::optional<std::string> logPath;
    // Leads a process group of its own, which stop() ends whole.
    bool ownGroup = false;
  };

  // Starts argv[0] (looked up on PATH and in /usr/sbin) with its output in `logPath`.
  ChildProcess(std::vector<std::string> argv, const std::string& logPath);
  ChildProcess(std::vector<std::string> argv, Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running();
  // SIGTERM, then SIGKILL (to its group when it leads one) after `grace`;
  // waits for the end.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(1));
  // Sends `signal` while it runs.
  void signal(int signal);
  // Waits (real time) until it has ended; whether it did within `limit`.
  bool waitForEnd(std::chrono::milliseconds limit);
  // Once it has ended: its exit code, or 128 + the signal that ended it.
  std::optional<int> exitCode() const { return _exitCode; }
  pid_t pid() const { return _pid; }

  // The absolute path of a program, or empty when it is not installed.
  static std::string find(const std::string& program);

 private:
  // Notes the end of the child from its wait status.
  void _ended(int status);

  pid_t _pid = -1;
  bool _ownGroup = false;
  std::optional<int> _exitCode;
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
