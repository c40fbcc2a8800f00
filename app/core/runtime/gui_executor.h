#pragma once

#include <functional>

namespace talpex {

// The GUI thread as the engine reaches it: runs jobs there, one after the
// other in the order they were posted. The Qt side implements it (a queued
// invocation on a QObject of the GUI thread); tests use a thread of their
// own. post() may be called from any thread and never runs the job inline;
// a job posted after the GUI has gone may be dropped unrun.
class GuiExecutor {
 public:
  using Job = std::function<void()>;

  virtual ~GuiExecutor() = default;
  virtual void post(Job job) = 0;
};

}  // namespace talpex
