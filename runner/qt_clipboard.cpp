/*
 * Puts text on the clipboard through a job that runs on the GUI thread. The text is converted
 * first, so the job owns its own QString.
 */
#include "runner/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace talpex {

Task<void> QtClipboard::setText(std::string text) {
  std::function<bool()> job = [text = QString::fromStdString(text)] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    return true;
  };
  auto call = _gui.run<bool>(std::move(job));
  co_await std::move(call);
}

}  // namespace talpex
