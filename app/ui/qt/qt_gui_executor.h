#pragma once

#include <memory>

#include "app/core/runtime/gui_executor.h"

class QObject;

namespace talpex {

// The GUI thread as the engine reaches it: each job is a queued invocation
// on a QObject that lives on the GUI thread, so jobs run there in the order
// they were posted.
//
// Make it on the GUI thread, after the application object. post() may be
// called from any thread, also after the executor or the application object
// is gone: the target is reached only through a shared, locked pointer that
// the target itself clears when it is deleted, and jobs queued or posted
// after that are dropped unrun. The target is deleted on the GUI thread:
// by close(), by the executor's end there, by the application object's end
// (it is the target's parent), or, when the executor ends on another thread,
// by the GUI loop (deleteLater).
class QtGuiExecutor final : public GuiExecutor {
 public:
  QtGuiExecutor();
  ~QtGuiExecutor() override;
  QtGuiExecutor(const QtGuiExecutor&) = delete;
  QtGuiExecutor& operator=(const QtGuiExecutor&) = delete;

  void post(Job job) override;
  // Drops every job still queued and every later one. GUI thread; idempotent.
  void close();

  struct Shared;

 private:
  std::shared_ptr<Shared> _shared;
};

}  // namespace talpex
