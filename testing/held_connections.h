#pragma once

#include <sys/types.h>

#include <string>

namespace talpex::testkit {

// Connections to a Unix stream socket held by a forked child that acts as
// `uid` (foreign_user): it opens `count` of them, sends `bytes` on each and
// keeps them until the object goes away. Built for the limits of a server
// that a local user can reach, so it stays on one socket of the machine.
class HeldConnections {
 public:
  // Returns once the child settled (at most 15 s): the server has taken
  // every byte sent (read it, or dropped it with the connection) and has
  // closed all but at most `mostOpen` of them.
  HeldConnections(uid_t uid, const std::string& socketPath, int count, std::string bytes, int mostOpen);
  ~HeldConnections();
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;

  // How many of them the server had closed when the child settled; -1 when
  // the child failed.
  int closed() const { return _closed; }

 private:
  pid_t _pid = -1;
  int _closed = -1;
};

}  // namespace talpex::testkit
