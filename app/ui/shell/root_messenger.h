#pragma once

#include <string>

#include "app/core/runtime/gui_outlet.h"
#include "app/l10n/ui_text.h"

namespace talpex {

// A transient message at the bottom of the window: plain, or green for a
// finished action. A message that speaks for a page (`page`, its id in the
// GUI's stack) is shown only while that page is still open there, so the
// answer of a page the user has just closed says nothing.
struct TransientMessage {
  enum class Tone { plain, success };

  UiText text;
  Tone tone = Tone::plain;
  std::string page{};  // empty: the window's own

  bool operator==(const TransientMessage&) const = default;
};

// The host of transient messages, reached from the engine. It exists once the
// GUI's root has attached its message area. Engine loop only.
class RootMessenger {
 public:
  // How long a message stays.
  static constexpr int kShownMillis = 4000;

  void attach(snapshot_bridge::Post toGui, GuiOutlet<TransientMessage>::Sink sink) {
    _out.attach(std::move(toGui), std::move(sink));
  }
  void detach() { _out.detach(); }
  bool exists() const { return _out.attached(); }

  // Shows `text` (replacing a message still shown); false while none exists.
  bool show(UiText text, TransientMessage::Tone tone = TransientMessage::Tone::plain, std::string page = {}) {
    return _out.send(TransientMessage{std::move(text), tone, std::move(page)});
  }

 private:
  GuiOutlet<TransientMessage> _out;
};

}  // namespace talpex
