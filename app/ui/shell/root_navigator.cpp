/*
 * Sends page requests to the GUI through the outlet and keeps the waits for pages to close.
 * pushAndWait files a waiter under a new ticket, and pageClosed or detach takes it out and wakes
 * it.
 */
#include "app/ui/shell/root_navigator.h"

namespace talpex {

void RootNavigator::push(std::string page, Navigation::Args args) {
  _out.send(Navigation{Navigation::Kind::push, std::move(page), std::move(args)});
}

Task<void> RootNavigator::pushAndWait(std::string page, Navigation::Args args) {
  if (!exists()) co_return;
  // Counting up first makes the first ticket 1, as 0 marks a push nobody waits for.
  const auto ticket = ++_lastTicket;
  // Only the table holds the waiter: a navigator that goes away unattended
  // drops the wait with it instead of keeping this frame alive in a cycle.
  OneShotWaiter* waiter = (_waiting[ticket] = std::make_shared<OneShotWaiter>()).get();
  _out.send(Navigation{Navigation::Kind::push, std::move(page), std::move(args), ticket});
  const auto executor = co_await asio::this_coro::executor;
  co_await waiter->wait(executor, asio::use_awaitable);
}

void RootNavigator::pageClosed(std::uint64_t ticket) {
  const auto found = _waiting.find(ticket);
  if (found == _waiting.end()) return;
  // The waiter is taken out before it is woken, so a repeated report finds nothing, and the local
  // pointer keeps it alive through wake.
  auto waiter = std::move(found->second);
  _waiting.erase(found);
  waiter->wake();
}

void RootNavigator::detach() {
  _out.detach();
  // The table is emptied before the waking, so code that resumes cannot change the map being
  // walked.
  auto waiting = std::move(_waiting);
  _waiting.clear();
  for (auto& [ticket, waiter] : waiting) waiter->wake();
}

void RootNavigator::replaceTop(std::string page, Navigation::Args args) {
  _out.send(Navigation{Navigation::Kind::replaceTop, std::move(page), std::move(args)});
}

void RootNavigator::replaceAll(std::string page, Navigation::Args args) {
  _out.send(Navigation{Navigation::Kind::replaceAll, std::move(page), std::move(args)});
}

void RootNavigator::pop() { _out.send(Navigation{Navigation::Kind::pop, {}, {}}); }

void RootNavigator::pop(std::string pageId) {
  _out.send(Navigation{Navigation::Kind::pop, std::move(pageId), {}});
}

void RootNavigator::replaceAllWithLogin(const std::string& message) {
  // The hooks run in the order they were added, even when no GUI is attached.
  for (const auto& hook : _beforeSignIn) hook();
  Navigation::Args args;
  if (!message.empty()) args[kMessageArg] = message;
  replaceAll(Pages::login, std::move(args));
}

}  // namespace talpex
