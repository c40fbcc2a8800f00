#pragma once

#include <memory>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/frame/page_state.h"
#include "app/features/auth/state/auth_provider.h"
#include "app/features/auth/state/auth_snapshot.h"

namespace talpex {

// What the sign-in gate shows.
struct AuthGateSnapshot {
  enum class Shows { restoring, home, login };

  Shows shows = Shows::restoring;

  bool operator==(const AuthGateSnapshot&) const = default;
};

// The application's first page: while the stored sign-in is being restored
// a spinner, then the home page when a stored token was found and the user is
// signed in, else the sign-in page. Once no token was found it stays on the
// sign-in page, which opens the home page itself after a sign-in. Engine
// loop; create() it, since the restore it starts holds it.
class AuthGate : public std::enable_shared_from_this<AuthGate> {
 public:
  static std::shared_ptr<AuthGate> create(std::shared_ptr<AuthNotifier> auth);

  const Observable<AuthGateSnapshot>& snapshot() const { return _page.snapshot(); }

  // The gate is shown: restore the stored sign-in, and follow the sign-in
  // state. Once.
  void start(Executor executor);
  // The gate is gone: a late restore changes nothing.
  void detach();

  bool isRestoring() const { return _isRestoring; }
  bool restored() const { return _restored; }

 private:
  explicit AuthGate(std::shared_ptr<AuthNotifier> auth) : _auth(std::move(auth)) {}

  Task<void> _tryRestoreSession();
  void _publish();

  std::shared_ptr<AuthNotifier> _auth;
  PageState<AuthGateSnapshot> _page;
  ListenHandle _authListener;
  // The sign-in state the gate follows, as the screens get it (no token).
  AuthSnapshot _signIn;
  bool _started = false;
  bool _isRestoring = true;
  bool _restored = false;
};

}  // namespace talpex
