#pragma once

#include <string>

#include "app/core/runtime/gui_call.h"
#include "app/platform/url_launcher.h"

namespace talpex {

// Opens addresses with QDesktopServices::openUrl on the GUI thread, through
// the engine's GUI call. Only web addresses (http and https) go to the
// desktop: the callers open pages in the browser, and a handler for any
// other scheme (a file, a program's own scheme) is not a browser.
class QtUrlLauncher final : public UrlLauncher {
 public:
  explicit QtUrlLauncher(GuiCall& gui) : _gui(gui) {}

  Task<bool> launch(std::string url) override;

 private:
  GuiCall& _gui;
};

namespace qt_url_launcher {

// Whether `url` is a web address the launcher hands on.
bool isWebAddress(const std::string& url);

}  // namespace qt_url_launcher
}  // namespace talpex
