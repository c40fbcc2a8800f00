#pragma once

#include <QObject>

#include "app/core/runtime/gui_executor.h"

namespace talpex {

// The GUI thread as the engine reaches it: each job is a queued invocation
// on a QObject that lives on the GUI thread, so jobs run there in the order
// they were posted. Jobs posted after the executor's QObject is gone are
// dropped unrun. Make it on the GUI thread.
class QtGuiExecutor final : public GuiExecutor {
 public:
  QtGuiExecutor();
  ~QtGuiExecutor() override;
  void post(Job job) override;

 private:
  QObject* _context;  // owned; deleted on the GUI thread
};

}  // namespace talpex
