#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/runtime/json_read.h"
#include "app/core/runtime/unique_fd.h"

namespace talpex::testkit {

// A worker socket whose every connection runs a script of the test: replies
// of any shape, silence, early closes. It serves on threads of its own with
// blocking calls, so it needs nothing of the test's loop.
class ScriptedWorker {
 public:
  class Connection {
   public:
    Connection(ScriptedWorker& worker, int fd, int stopFd) : _worker(worker), _fd(fd), _stopFd(stopFd) {}
    // The request frame's payload ("" when the client closed first).
    std::string readRequest();
    void reply(const Json& reply);
    // Raw bytes: a count and payload of the script's own making.
    void writeRaw(const std::string& bytes);
    // Keeps the connection open and silent until the worker stops.
    void hold();
    int fd() const { return _fd; }

   private:
    ScriptedWorker& _worker;
    int _fd;
    int _stopFd;
  };
  using Script = std::function<void(Connection&)>;

  struct Options {
    // Binds only after this much real time (a worker that comes up late).
    std::chrono::milliseconds bindAfter{0};
    int backlog = 16;
    // Never accepts, with the accept queue filled by one connection of its own.
    bool fullQueue = false;
  };

  ScriptedWorker(std::string path, Script script, Options options);
  ScriptedWorker(std::string path, Script script) : ScriptedWorker(std::move(path), std::move(script), Options{}) {}
  ~ScriptedWorker();
  ScriptedWorker(const ScriptedWorker&) = delete;
  ScriptedWorker& operator=(const ScriptedWorker&) = delete;

  int connections() const { return _connections.load(); }
  std::vector<std::string> requests() const;
  const std::string& path() const { return _path; }

  // Scripts used by several tests.
  static Script replyWith(Json reply);
  static Script silent();

  // A socket file that nothing listens on any more.
  static void plantStaleSocket(const std::string& path);

 private:
  void _serve();

  std::string _path;
  Script _script;
  Options _options;
  UniqueFd _listener;
  UniqueFd _queueFiller;
  UniqueFd _stopRead;
  UniqueFd _stopWrite;
  std::atomic<int> _connections{0};
  mutable std::mutex _lock;
  std::vector<std::string> _requests;
  std::vector<std::thread> _sessions;
  std::thread _thread;
};

// A process of another user (setuid, so the test needs root) listening at
// `path` and accepting nothing; killed when the object goes away.
class ForeignListener {
 public:
  ForeignListener(const std::string& path, uid_t uid);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

 private:
  pid_t _pid = -1;
};

}  // namespace talpex::testkit
