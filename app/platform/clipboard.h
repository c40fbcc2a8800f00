#pragma once

#include <string>

#include "app/core/runtime/asio.h"

namespace talpex {

// The system clipboard, plain text only; registered after the five native
// services. Called and awaited on the engine loop.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Puts `text` on the clipboard; completes once it is there.
  virtual Task<void> setText(std::string text) = 0;
};

}  // namespace talpex
