// The way into the engine loop: open it posts, closed it drops the job on
// the caller's thread, and once close() has returned the loop may be freed
// while other threads still offer jobs.
#include "app/core/runtime/engine_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace talpex {
namespace engine_gate_test {
namespace {

// Counts its own destructions, to see where a dropped job goes.
struct Token {
  explicit Token(std::atomic<int>& gone) : gone(gone) {}
  ~Token() { ++gone; }
  std::atomic<int>& gone;
};

TEST(EngineGateTest, PostsWhileOpenAndDropsOnTheCallersThreadOnceClosed) {
  asio::io_context io;
  EngineGate gate(io.get_executor());
  const EngineGate copy = gate;  // copies share the one gate
  int ran = 0;
  EXPECT_TRUE(copy.post([&] { ++ran; }));
  io.run();
  EXPECT_EQ(ran, 1);

  gate.close();
  EXPECT_FALSE(copy.open());
  std::atomic<int> gone{0};
  EXPECT_FALSE(copy.post([&ran, token = std::make_shared<Token>(gone)] { ++ran; }));
  EXPECT_EQ(gone.load(), 1);  // destroyed at once, never queued
  io.restart();
  io.run();
  EXPECT_EQ(ran, 1);
  gate.close();  // idempotent
}

TEST(EngineGateTest, AfterCloseTheLoopCanBeFreedWhileOthersStillPost) {
  for (int round = 0; round < 20; ++round) {
    auto io = std::make_unique<asio::io_context>();
    EngineGate gate(io->get_executor());
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
      posters.emplace_back([&] {
        while (!stop.load()) {
          if (gate.post([] {})) ++accepted;
        }
      });
    }
    while (accepted.load() < 10) std::this_thread::yield();
    gate.close();
    io.reset();  // no post may reach it any more
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    stop = true;
    for (auto& p : posters) p.join();
  }
}

}  // namespace
}  // namespace engine_gate_test
}  // namespace talpex
