/*
 * Submitters and one detached worker thread share a locked state that both own, so the worker can
 * outlive the queue object.
 */
#include "app/core/runtime/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace talpex {

struct SerialQueue::State {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Job> jobs;
  bool closed = false;
};

SerialQueue::SerialQueue() : _state(std::make_shared<State>()) {
  std::thread([state = _state] {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(state->lock);
        state->ready.wait(lock, [&] { return state->closed || !state->jobs.empty(); });
        // Empty here means closed too, so jobs still queued when the queue is destroyed run first.
        if (state->jobs.empty()) return;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
      }
      // Runs with the lock released, so a job may submit another. It must not throw: an exception
      // leaving the thread ends the program.
      job();
    }
  }).detach();
}

SerialQueue::~SerialQueue() {
  std::lock_guard guard(_state->lock);
  _state->closed = true;
  _state->ready.notify_all();
}

void SerialQueue::submit(Job job) {
  std::lock_guard guard(_state->lock);
  _state->jobs.push_back(std::move(job));
  _state->ready.notify_all();
}

}  // namespace talpex
