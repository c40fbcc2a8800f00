#pragma once

#include <atomic>
#include <string>

namespace talpex {

// The service host's reports to its starter over sd_notify: systemd, or the
// starter's own datagram socket in NOTIFY_SOCKET. Skipped when that is unset.
class ServiceStatus {
 public:
  void startPending();  // "STATUS=start pending checkpoint=<n>", 15 s more
  void running();       // READY=1
  void stopPending();   // STOPPING=1, "STATUS=stop pending checkpoint=<n>", 5 s more
  void stopped(int code);  // "STATUS=stopped exit=<code>", ERRNO=<code>

 private:
  static void _send(const std::string& text);
  std::atomic<unsigned> _nextCheckpoint{1};
};

}  // namespace talpex
