#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/runtime/unique_fd.h"

namespace talpex {

// The receiving end of sd_notify: a datagram socket in a fresh folder that
// only this user may enter (so only this user and root can report to it).
// A launcher hands path() to its child as NOTIFY_SOCKET.
class NotifySocket {
 public:
  // Made in a new 0700 folder under `parent`; throws Error on failure.
  explicit NotifySocket(const std::filesystem::path& parent);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& path() const { return _path; }

  // The next datagram (at most 4 KiB), or nullopt when the time passes.
  std::optional<std::string> receive(std::chrono::milliseconds limit);

  // The value of `key` in a "KEY=value" per line report, or nullopt.
  static std::optional<std::string> field(const std::string& report, const std::string& key);

 private:
  std::filesystem::path _folder;
  std::string _path;
  UniqueFd _fd;
};

}  // namespace talpex
