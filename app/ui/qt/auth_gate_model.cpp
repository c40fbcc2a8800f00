/*
 * Opens the gate on the engine loop once QML has completed the item, and turns the snapshots that
 * come back on the GUI thread into the page state that QML binds to.
 */
#include "app/ui/qt/auth_gate_model.h"

#include <QPointer>

namespace talpex {

void AuthGateModel::componentComplete() {
  QPointer<AuthGateModel> self(this);
  _link.open(
      [](AppShell& shell) {
        auto gate = AuthGate::create(shell.engine().state().auth());
        gate->start(shell.engine().executor());
        return gate;
      },
      [](const AuthGateSnapshot& snapshot) { return snapshot; },
      [self](const AuthGateSnapshot& snapshot) {
        if (self) self->_apply(snapshot);
      });
}

void AuthGateModel::_apply(const AuthGateSnapshot& snapshot) {
  // Whatever is neither home nor login stays Restoring, so the spinner keeps showing.
  Shows next = Shows::Restoring;
  if (snapshot.shows == AuthGateSnapshot::Shows::home) next = Shows::Home;
  if (snapshot.shows == AuthGateSnapshot::Shows::login) next = Shows::Login;
  if (next == _shows) return;
  _shows = next;
  emit showsChanged();
}

}  // namespace talpex
