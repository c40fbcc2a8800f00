// Turns in the order taken, whatever order their holders end in.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/turn_queue.h"

namespace turn_queue_test {

using namespace talpex;

namespace {

// Waits for its turn, notes its name, waits for `hold` when given, then ends its turn.
Task<void> goOn(TurnQueue::Turn turn, std::vector<std::string>& order, std::string name,
                std::shared_ptr<OneShotWaiter> hold = nullptr) {
  auto ready = turn.ready();
  co_await std::move(ready);
  order.push_back(name);
  if (hold) {
    const Executor executor = co_await asio::this_coro::executor;
    co_await hold->wait(executor, asio::use_awaitable);
  }
}

TEST(TurnQueue, EachTurnWaitsForEveryEarlierOneHoweverItEnds) {
  asio::io_context io;
  TurnQueue queue;
  std::vector<std::string> order;
  auto first = std::make_optional(queue.take());
  auto second = queue.take();
  auto third = std::make_optional(queue.take());
  auto fourth = queue.take();
  spawn::start(io.get_executor(), goOn(std::move(second), order, "second"));
  spawn::start(io.get_executor(), goOn(std::move(fourth), order, "fourth"));
  io.poll();
  EXPECT_TRUE(order.empty());

  // A turn given up before its ready() keeps its place until the ones before it end.
  third.reset();
  io.restart();
  io.poll();
  EXPECT_TRUE(order.empty());

  auto hold = std::make_shared<OneShotWaiter>();
  spawn::start(io.get_executor(), goOn(std::move(*first), order, "first", hold));
  first.reset();
  io.restart();
  io.poll();
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));

  hold->wake();
  io.restart();
  io.poll();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "fourth"}));

  // Once every turn has ended the next one goes at once.
  spawn::start(io.get_executor(), goOn(queue.take(), order, "fifth"));
  io.restart();
  io.poll();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "fourth", "fifth"}));
}

}  // namespace

}  // namespace turn_queue_test
