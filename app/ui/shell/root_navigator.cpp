#include "app/ui/shell/root_navigator.h"

namespace talpex {

void RootNavigator::push(std::string page, Navigation::Args args) {
  _out.send(Navigation{Navigation::Kind::push, std::move(page), std::move(args)});
}

void RootNavigator::replaceTop(std::string page, Navigation::Args args) {
  _out.send(Navigation{Navigation::Kind::replaceTop, std::move(page), std::move(args)});
}

void RootNavigator::replaceAll(std::string page, Navigation::Args args) {
  _out.send(Navigation{Navigation::Kind::replaceAll, std::move(page), std::move(args)});
}

void RootNavigator::replaceAllWithLogin(const std::string& message) {
  for (const auto& hook : _beforeSignIn) hook();
  Navigation::Args args;
  if (!message.empty()) args[kMessageArg] = message;
  replaceAll(Pages::login, std::move(args));
}

}  // namespace talpex
