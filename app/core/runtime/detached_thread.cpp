#include "app/core/runtime/detached_thread.h"

#include <thread>

#include <openssl/crypto.h>

namespace talpex::detached_thread {

void start(std::function<void()> job) {
  std::thread([job = std::move(job)]() mutable {
    job();
    // The job's captures go first: they may hold the last reference to
    // something whose destructor still draws or hashes.
    job = nullptr;
    OPENSSL_thread_stop();
  }).detach();
}

}  // namespace talpex::detached_thread
