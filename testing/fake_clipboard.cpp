#include "testing/fake_clipboard.h"

#include <utility>

namespace talpex::testkit {

Task<void> FakeClipboard::setText(std::string value) {
  enter("setText");
  if (holding) {
    // Only the list holds the waiter, so a clipboard never released frees the call.
    OneShotWaiter* waiter = _held.emplace_back(std::make_shared<OneShotWaiter>()).get();
    const auto executor = co_await asio::this_coro::executor;
    co_await waiter->wait(executor, asio::use_awaitable);
  }
  texts.push_back(value);
  text = std::move(value);
}

void FakeClipboard::release() {
  holding = false;
  auto held = std::move(_held);
  _held.clear();
  for (auto& waiter : held) waiter->wake();
}

}  // namespace talpex::testkit
