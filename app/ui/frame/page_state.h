#pragma once

#include <utility>

#include "app/core/runtime/observable.h"

namespace talpex {

// The state a page controller keeps: whether its page is still shown,
// the working copy of what the page shows, and the published snapshot,
// which takes the copy only when it differs, so a listener never hears an
// unchanged copy. Engine loop.
template <typename Snapshot>
class PageState {
 public:
  // The working copy; publish() makes it what the page shows.
  Snapshot s{};

  const Observable<Snapshot>& snapshot() const { return _snapshot; }
  bool shown() const { return _shown; }
  // The page has gone: work still in flight changes nothing of it.
  void hide() { _shown = false; }

  void publish() {
    if (!(s == _snapshot.get())) _snapshot.set(s);
  }
  // `next` becomes the working copy, published.
  void publish(Snapshot next) {
    s = std::move(next);
    publish();
  }

 private:
  Observable<Snapshot> _snapshot;
  bool _shown = true;
};

}  // namespace talpex
