#pragma once

#include "app/core/runtime/observable.h"

namespace talpex {

// Where the application stands with the user, as the desktop reports it.
enum class AppLifecycleState {
  resumed,   // its window is the active one
  inactive,  // shown, but another window has the input
  hidden,    // no window shown
  paused,    // suspended by the system
};

// The application's lifecycle for the engine side: the GUI reports each
// state the desktop gives, and watchers see the changes (a report of the
// state already held is none). Engine loop only; the shell owns it.
class AppLifecycle {
 public:
  // Before the GUI's first report nothing is known to be active.
  const Observable<AppLifecycleState>& state() const { return _state; }

  void report(AppLifecycleState state) {
    if (state != _state.get()) _state.set(state);
  }

 private:
  Observable<AppLifecycleState> _state{AppLifecycleState::inactive};
};

}  // namespace talpex
