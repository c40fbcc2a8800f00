#pragma once

#include <string>

#include "app/core/runtime/gui_call.h"
#include "app/platform/clipboard.h"

namespace talpex {

// The system clipboard through QGuiApplication::clipboard() on the GUI
// thread, by the engine's GUI call. The selection buffer is filled too where
// the platform has one, so a middle click pastes the text as well. Qt keeps
// the text for as long as the process runs (it stays in the tray).
class QtClipboard final : public Clipboard {
 public:
  explicit QtClipboard(GuiCall& gui) : _gui(gui) {}

  Task<void> setText(std::string text) override;

 private:
  GuiCall& _gui;
};

}  // namespace talpex
