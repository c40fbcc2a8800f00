#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/one_shot_waiter.h"
#include "app/platform/clipboard.h"
#include "testing/call_recorder.h"

namespace talpex::testkit {

// A clipboard in memory: `text` is what was put last, `texts` every text in
// order. While `holding`, each call waits until release(). Calls: "setText".
class FakeClipboard final : public Clipboard, public CallRecorder {
 public:
  std::string text;
  std::vector<std::string> texts;
  bool holding = false;

  Task<void> setText(std::string value) override;
  // Lets every held call finish.
  void release();

 private:
  std::vector<std::shared_ptr<OneShotWaiter>> _held;
};

}  // namespace talpex::testkit
