/*
 * Answers a worker's connections from settings that the test can change while it runs. For each
 * connection the script reads one request, records its command, picks an answer and, if that
 * answer is held, waits on a named gate. Gates are counters in `_released`: a release adds one and
 * a waiter takes one off. One mutex guards this state, and `_changed` wakes the waiters.
 */
#include "testing/gated_worker_script.h"

#include <algorithm>

namespace talpex::testkit {

ScriptedWorker::Script GatedWorkerScript::script() {
  // The script captures `this`, so the object must outlive every use of it.
  return [this](ScriptedWorker::Connection& c) {
    const std::string request = c.readRequest();
    if (request.empty()) return;
    Json parsed;
    try {
      parsed = json_read::parse(request);
    } catch (const std::exception&) {
      return;
    }
    const std::string cmd = parsed.value("cmd", "");
    std::unique_lock lock(_lock);
    _commands.push_back(cmd);
    _changed.notify_all();
    // Commands other than "start" and "status" keep this plain ok answer, which is not held.
    Answer answer{Json{{"ok", true}}, false};
    std::string gate;
    if (cmd == "start") {
      answer = _startAnswer(request, gate);
    } else if (cmd == "status") {
      answer = _status;
      gate = "status";
    }
    if (answer.held) _wait(gate, lock);
    // `_shut` is read under the lock, which is then dropped so that a slow reply cannot block
    // other connections or the test's calls.
    const bool shut = _shut;
    lock.unlock();
    if (!shut) c.reply(answer.reply);
  };
}

GatedWorkerScript::Answer GatedWorkerScript::_startAnswer(const std::string& request, std::string& gate) {
  for (const auto& [id, answer] : _byNode) {
    // The closing "@" keeps ids apart: "n1" looks for "p~n1@", which "p~n12@" does not contain. If
    // a request names several known nodes, the first id in map order wins.
    if (request.find("p~" + id + "@") != std::string::npos) {
      gate = "start:" + id;
      return answer;
    }
  }
  // Starts that match no node share one gate, which releaseStart("*") opens.
  gate = "start:*";
  return _anyStart;
}

void GatedWorkerScript::_wait(const std::string& gate, std::unique_lock<std::mutex>& lock) {
  // Each release lets one held answer of the gate go.
  ++_waiting;
  // A release that comes before the wait is not lost: the count is already 1, so the wait ends at
  // once.
  _changed.wait(lock, [&] { return _shut || _released[gate] > 0; });
  if (!_shut) --_released[gate];
  --_waiting;
}

void GatedWorkerScript::onStart(const std::string& nodeId, Answer answer) {
  std::lock_guard guard(_lock);
  _byNode[nodeId] = std::move(answer);
}

void GatedWorkerScript::onAnyStart(Answer answer) {
  std::lock_guard guard(_lock);
  _anyStart = std::move(answer);
}

void GatedWorkerScript::onStatus(Answer answer) {
  std::lock_guard guard(_lock);
  _status = std::move(answer);
}

void GatedWorkerScript::releaseStart(const std::string& nodeId) {
  std::lock_guard guard(_lock);
  ++_released["start:" + nodeId];
  // Waiters of all gates share `_changed`; waking just one could pick a waiter of another gate and
  // leave the released one asleep.
  _changed.notify_all();
}

void GatedWorkerScript::releaseStatus() {
  std::lock_guard guard(_lock);
  ++_released["status"];
  _changed.notify_all();
}

void GatedWorkerScript::shutdown() {
  std::lock_guard guard(_lock);
  _shut = true;
  _changed.notify_all();
}

std::vector<std::string> GatedWorkerScript::commands() const {
  std::lock_guard guard(_lock);
  return _commands;
}

int GatedWorkerScript::count(const std::string& cmd) const {
  std::lock_guard guard(_lock);
  return static_cast<int>(std::count(_commands.begin(), _commands.end(), cmd));
}

int GatedWorkerScript::waiting() const {
  std::lock_guard guard(_lock);
  return _waiting;
}

}  // namespace talpex::testkit
