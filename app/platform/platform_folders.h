#pragma once

#include <filesystem>
#include <vector>

namespace talpex {

// The folders the platform names for the program's own files, read afresh
// at each call (tests point the environment at temp folders).
class PlatformFolders {
 public:
  virtual ~PlatformFolders() = default;

  // The per-user application-support folder: preferences file, credential
  // store, per-user key.
  virtual std::filesystem::path appSupport() const = 0;
  // Where the diagnostic log may live, in order: the product's shared log
  // folder first, then a per-user fall-back.
  virtual std::vector<std::filesystem::path> logFolders() const = 0;
  // The product's shared log folder: the service host's and the worker's
  // logs, and the first of logFolders().
  virtual std::filesystem::path productLog() const = 0;
  // The tunnel worker's run folder, which holds its socket.
  virtual std::filesystem::path workerRun() const = 0;
  // The per-user runtime folder for sockets that live only while the user
  // is logged in.
  virtual std::filesystem::path runtime() const = 0;
  // The per-user cache folder (downloads that may be thrown away).
  virtual std::filesystem::path cache() const = 0;
};

}  // namespace talpex
