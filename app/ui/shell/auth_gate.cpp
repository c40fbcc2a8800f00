/*
 * Derives the first page from two facts, the outcome of the restore and the current sign-in state.
 * Each change goes through _publish(), which works the page out afresh.
 */
#include "app/ui/shell/auth_gate.h"

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<AuthGate> AuthGate::create(std::shared_ptr<AuthNotifier> auth) {
  return std::shared_ptr<AuthGate>(new AuthGate(std::move(auth)));
}

void AuthGate::start(Executor executor) {
  if (_started) return;
  _started = true;
  // A sign-out while the home page shows replaces it by the sign-in page.
  _signIn = AuthSnapshot::of(_auth->state().get());
  // Captures a bare `this`; detach() drops the handle and with it the callback.
  _authListener = _auth->state().listen([this](const AuthState&, const AuthState& next) {
    _signIn = AuthSnapshot::of(next);
    _publish();
  });
  spawn::start(executor, _tryRestoreSession());
}

void AuthGate::detach() {
  _page.hide();
  _authListener.reset();
}

Task<void> AuthGate::_tryRestoreSession() {
  auto self = shared_from_this();
  auto restore = awaited::outcome(_auth->restoreSession());
  const auto found = co_await std::move(restore);
  if (!_page.shown()) co_return;
  // An outcome without a value counts as false and leads to the sign-in page.
  _restored = found.value.value_or(false);
  _isRestoring = false;
  _publish();
}

void AuthGate::_publish() {
  AuthGateSnapshot next;
  if (_isRestoring) {
    // The restore wins over the sign-in state: a user already signed in still sees the spinner
    // until it ends.
    next.shows = AuthGateSnapshot::Shows::restoring;
  } else if (_restored && _signIn.isAuthenticated) {
    next.shows = AuthGateSnapshot::Shows::home;
  } else {
    next.shows = AuthGateSnapshot::Shows::login;
  }
  _page.publish(next);
}

}  // namespace talpex
