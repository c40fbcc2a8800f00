#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/runtime/asio.h"

namespace talpex {

// Makes sure the service that hosts the tunnel worker runs before a tunnel
// starts. With systemd on the system bus the unit TalpexService.service is
// started by its socket TalpexService.socket at a connection (which needs
// no right of the user's), and its state is read until it runs; where there
// is no system bus (containers, CI) a worker socket with a listener counts
// as running, and otherwise svc_host is launched from the program's folder
// and reports back over sd_notify.
class WindowsServiceManager {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kStartLimit{20'000};
  static constexpr Millis kPoll{200};
  // The start of the text of a service an administrator turned off (the
  // socket or the service masked, or the socket disabled or stopped),
  // followed by the unit and its state.
  static constexpr std::string_view kTurnedOffText = "Talpex background service is turned off on this computer";

  struct Options {
    std::filesystem::path programDir;  // holds svc_host for the direct launch
    std::string socketPath = NamedPipeClient::defaultSocketPath();
    Millis limit = kStartLimit;
    // Where the direct launch makes its notify socket; empty: $XDG_RUNTIME_DIR
    // (else the temp folder).
    std::filesystem::path notifyParent;
  };

  explicit WindowsServiceManager(Options options);

  // The folder that holds svc_host for the direct launch of a program in
  // `programDir`: that folder itself when svc_host is beside the program
  // (a build tree), else the install tree's folder of the daemons.
  static std::filesystem::path hostFolderFor(const std::filesystem::path& programDir);

  // Completes when the service runs; fails with an Error of one of the
  // starter's texts. The blocking work runs on a thread of its own.
  Task<void> ensureRunning() const;

  // Whether a failure's text (in any wrapping) is a service turned off,
  // which the user is told in words of its own.
  static bool isTurnedOff(std::string_view failure);

 private:
  // The error text, or nothing on success.
  static std::optional<std::string> _ensureRunningSync(const Options& options);
  static std::optional<std::string> _viaSystemd(void* bus, const Options& options);
  static std::optional<std::string> _direct(const Options& options);

  Options _options;
};

}  // namespace talpex
