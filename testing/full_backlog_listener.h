#pragma once

#include <string>
#include <vector>

namespace talpex::testkit {

// A loopback listener that never accepts, with its accept queue filled: a
// further connect to it gets no answer to its SYN and hangs until the
// dialler's own time-out. The way to make a connect time out without any
// address outside loopback.
class FullBacklogListener {
 public:
  // port 0: a free one is picked.
  explicit FullBacklogListener(const std::string& address = "127.0.0.1", unsigned port = 0);
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  unsigned port() const { return _port; }
  std::string url(const std::string& scheme = "http", const std::string& path = "/") const;

 private:
  std::string _address;
  int _listener = -1;
  unsigned _port = 0;
  std::vector<int> _fillers;
};

}  // namespace talpex::testkit
