#pragma once

#include <string>

#include "app/core/runtime/asio.h"

namespace talpex {

// Opens an address in the user's browser, the fourth of the native services.
// Called and awaited on the engine loop.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;

  // Whether the desktop took the address; what the browser does with it is
  // not known here.
  virtual Task<bool> launch(std::string url) = 0;
};

}  // namespace talpex
