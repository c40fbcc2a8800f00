#pragma once

#include <functional>
#include <memory>

namespace talpex {

// Runs jobs one after another, in the order given, on one thread of its own.
// A job that hangs holds back those behind it but never its submitter. The
// thread ends once the queue is gone and its last job has returned.
class SerialQueue {
 public:
  using Job = std::function<void()>;

  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void submit(Job job);

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace talpex
