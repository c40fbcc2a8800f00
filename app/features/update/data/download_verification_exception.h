#pragma once

#include <string>

#include "app/core/runtime/errors.h"

namespace talpex {

// A downloaded installer (or its release data) that did not pass the
// checks. Text form: "DownloadVerificationException: <message>".
class DownloadVerificationException : public Error {
 public:
  explicit DownloadVerificationException(std::string message);
};

}  // namespace talpex
