#pragma once

#include <functional>
#include <mutex>

#include "app/core/runtime/snapshot_bridge.h"

namespace talpex {

// A mirror that the engine loop makes for an owner on the GUI thread, which
// may be gone before the loop gets to it. Shared by the two.
class MirrorSlot {
 public:
  // Engine loop: keeps the mirror make() gives; makes none once dropped.
  void fill(const std::function<MirrorHandle()>& make) {
    std::lock_guard guard(_lock);
    if (_dropped) return;
    _mirror = make();
  }

  // GUI thread: closes the mirror (no value is delivered after this returns)
  // and refuses later fills.
  void drop() {
    MirrorHandle mirror;
    {
      std::lock_guard guard(_lock);
      _dropped = true;
      mirror = std::move(_mirror);
    }
    mirror.close();
  }

 private:
  std::mutex _lock;
  bool _dropped = false;
  MirrorHandle _mirror;
};

}  // namespace talpex
