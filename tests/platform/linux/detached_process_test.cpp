// The one way the program ends itself: at once, with the code it is given,
// standard output flushed first.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "app/platform/platform.h"

namespace detached_process_test {

using namespace talpex;

namespace {

struct Ended {
  int code = -1;
  std::string output;
};

// Runs `end` in a child whose standard output is a pipe; its exit code and
// what it wrote.
template <typename End>
Ended inChild(End end) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::cout << "bye from c++";  // buffered, not flushed
    std::printf(" and from c");
    end();
    ::_exit(99);  // not reached
  }
  ::close(fds[1]);
  Ended out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace

TEST(ExitNow, EndsWithTheCodeGivenAfterFlushingStandardOutput) {
  struct Case {
    const char* name;
    void (*end)();
    int code;
  };
  const Case cases[] = {
      {"the default code", [] { platform::exitNow(); }, 0},
      {"a failed start", [] { platform::exitNow(1); }, 1},
      {"any other code", [] { platform::exitNow(42); }, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ended = inChild(c.end);
    EXPECT_EQ(ended.code, c.code);
    EXPECT_EQ(ended.output, "bye from c++ and from c");
  }
}

}  // namespace detached_process_test
