#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"
#include "testing/scripted_worker.h"

namespace talpex::testkit {

// A ScriptedWorker script that answers the worker's three commands as the
// test sets them, and can hold a start (picked by a node id found in its
// configuration) or a status answer on a gate until the test releases it.
// Call shutdown() before the worker goes away: it lets held answers go.
class GatedWorkerScript {
 public:
  struct Answer {
    Json reply = Json{{"ok", true}};
    bool held = false;
  };

  ScriptedWorker::Script script();

  // The start answer for configurations that name this node ("p~<id>@").
  void onStart(const std::string& nodeId, Answer answer);
  // Every other start.
  void onAnyStart(Answer answer);
  void onStatus(Answer answer);
  // Releases the held answer of that node's start, or the held status answers.
  void releaseStart(const std::string& nodeId);
  void releaseStatus();
  void shutdown();

  // Commands in arrival order ("start", "stop", "status"), and the count of one.
  std::vector<std::string> commands() const;
  int count(const std::string& cmd) const;
  // Commands whose answer is held right now.
  int waiting() const;

 private:
  Answer _startAnswer(const std::string& request, std::string& gate);
  void _wait(const std::string& gate, std::unique_lock<std::mutex>& lock);

  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::map<std::string, Answer> _byNode;
  Answer _anyStart{Json{{"ok", true}, {"mode", "system-proxy"}}, false};
  Answer _status{Json{{"running", true}, {"mode", "system-proxy"}}, false};
  std::map<std::string, int> _released;
  std::vector<std::string> _commands;
  int _waiting = 0;
  bool _shut = false;
};

}  // namespace talpex::testkit
