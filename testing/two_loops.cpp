/*
 * Runs two event loops on a thread each, and wraps posting to the GUI one for callers.
 */
#include "testing/two_loops.h"

namespace talpex::testkit {

namespace {

class LoopExecutor final : public GuiExecutor {
 public:
  explicit LoopExecutor(asio::io_context& loop) : _loop(loop) {}
  void post(Job job) override { asio::post(_loop, std::move(job)); }

 private:
  asio::io_context& _loop;
};

}  // namespace

TwoLoops::TwoLoops() : _engineThread([this] { engine.run(); }), _guiThread([this] { gui.run(); }) {}

TwoLoops::~TwoLoops() {
  drain();
  // While its guard lives, run() does not return and join() would block.
  _engineWork.reset();
  _guiWork.reset();
  _engineThread.join();
  _guiThread.join();
}

void TwoLoops::drain() {
  // Engine work that posts to the GUI loop and back is finished by round two; called on either
  // loop's thread, this deadlocks.
  for (int i = 0; i < 3; ++i) {
    onEngine([] { return 0; });
    onGui([] { return 0; });
  }
}

snapshot_bridge::Post TwoLoops::post() {
  return [this](std::function<void()> job) { asio::post(gui, std::move(job)); };
}

std::shared_ptr<GuiExecutor> TwoLoops::guiExecutor() { return std::make_shared<LoopExecutor>(gui); }

}  // namespace talpex::testkit
