/*
 * Runs a piece of work in a forked child under another uid and brings its text back through a
 * pipe. Job's constructor forks and starts the work, answer() reads the pipe to its end and reaps
 * the child, and the destructor kills and reaps a child whose answer was not taken. run() does
 * this in one call, and exchange() builds on it to send one framed request to a worker socket.
 */
#include "testing/foreign_user.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/core/ipc/unix_socket.h"
#include "app/core/ipc/worker_frame.h"

namespace talpex::testkit::foreign_user {

bool available() { return ::geteuid() == 0; }

void become(uid_t uid) {
  // The uid goes last, because a process that has given up root may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
    ::_exit(3);
  }
}

Job::Job(uid_t uid, const std::function<std::string()>& work) : _uid(uid) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::close(out[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    become(uid);
    try {
      const std::string text = work();
      std::size_t done = 0;
      // write may take only part of the text, so each round goes on after the bytes already
      // written.
      while (done < text.size()) {
        const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
        if (n <= 0) ::_exit(5);
        done += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    } catch (...) {
      ::_exit(4);
    }
  }
  ::close(out[1]);
  _pid = pid;
  _out = out[0];
}

Job::~Job() {
  if (_out >= 0) ::close(_out);
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
  }
}

std::string Job::answer() {
  if (_pid <= 0) throw std::runtime_error("the job's answer was taken");
  std::string text;
  char buffer[4096];
  // The pipe is read to its end before waiting for the child: one with more text than the pipe
  // holds would block in write and not exit.
  for (;;) {
    const ssize_t n = ::read(_out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(std::exchange(_out, -1));
  // Both members become -1 as they are used up, so the destructor has nothing left to kill and a
  // second answer() throws.
  int status = 0;
  ::waitpid(std::exchange(_pid, -1), &status, 0);
  // The exit code tells where the child failed: 3 for taking on the uid, 4 for work that threw, 5
  // for writing the answer. The message shows the raw wait status, where exit code 4 reads as
  // 1024.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("child as uid " + std::to_string(_uid) + " failed (status " + std::to_string(status) + ")");
  }
  return text;
}

std::string run(uid_t uid, const std::function<std::string()>& work) { return Job(uid, work).answer(); }

Json exchange(uid_t uid, const std::string& socketPath, const Json& request) {
  const std::string reply = run(uid, [&] {
    using namespace std::chrono_literals;
    auto connected = unix_socket::connect(socketPath, 3s);
    // The empty string carries a failed connection back to the parent, which throws on it below.
    if (!connected.fd.valid()) return std::string();
    // One deadline covers both the write and the read; the connection has its own three seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    worker_frame::writeAll(connected.fd.get(), worker_frame::encode(request.dump()), deadline);
    return worker_frame::read(connected.fd.get(), deadline).payload;
  });
  if (reply.empty()) throw std::runtime_error("no reply to uid " + std::to_string(uid));
  return json_read::parse(reply);
}

}  // namespace talpex::testkit::foreign_user
