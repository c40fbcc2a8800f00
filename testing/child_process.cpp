/*
 * Starts a helper program with fork and execv, follows it to its end through waitpid, and adds
 * socket and /proc probes for tests that need a peer ready or gone. The program is resolved before
 * the fork, so a missing one becomes an exception in the caller and not a dead child. _pid is the
 * shared state: running() polls it and passes a finished child's status to _ended(), which clears
 * it. signal(), waitForEnd() and stop() ask running() first, so they skip a child already reaped.
 */
#include "testing/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace talpex::testkit {

// A name with a slash is only checked for existence. A bare name needs execute permission, and
// PATH entries win over the sbin folders appended after them.
std::string ChildProcess::find(const std::string& program) {
  if (program.find('/') != std::string::npos) return std::filesystem::exists(program) ? program : "";
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // With PATH unset the list begins with a colon, so its first piece is empty; skipping it
    // avoids probing "/" + program.
    if (dir.empty()) continue;
    const auto candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& logPath)
    : ChildProcess(std::move(argv), Options{.logPath = logPath}) {}

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) : _ownGroup(options.ownGroup) {
  const auto program = find(argv.at(0));
  if (program.empty()) {
    throw std::runtime_error(argv[0] + " is not installed; scripts/setup installs it");
  }
  // These pointers refer to argv's own strings, so argv must stay unchanged until execv. Building
  // them before the fork keeps allocation out of the child.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  _pid = ::fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that.
    if (::getppid() != parent) ::_exit(127);
    // A blocked-signal mask survives both fork and execv, so it has to be cleared here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec, and a shell ignores
    // SIGINT and SIGQUIT in what it starts in the background: the stop
    // signals a peer is sent must reach it as they reach a fresh process.
    for (int stop : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::signal(stop, SIG_DFL);
    if (options.ownGroup) ::setpgid(0, 0);
    // Append mode keeps what earlier children wrote to the same log. If the open fails, output
    // stays on the inherited descriptors.
    const int fd = options.logPath ? ::open(options.logPath->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    // Reading standard input gives end of file at once instead of taking the test's terminal
    // input.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  // Set on both sides, so a group signal sent at once cannot miss it.
  if (options.ownGroup) ::setpgid(_pid, _pid);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (_pid <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child lives and its pid once, when it has ended; that call also
  // reaps it, so the status must be kept now.
  if (::waitpid(_pid, &status, WNOHANG) == _pid) {
    _ended(status);
    return false;
  }
  return true;
}

void ChildProcess::_ended(int status) {
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The kernel may reuse a reaped pid, so keeping it could send a later signal to a stranger.
  _pid = -1;
}

void ChildProcess::signal(int signal) {
  if (running()) ::kill(_pid, signal);
}

bool ChildProcess::waitForEnd(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (running()) {
    // The deadline is tested after running(), so a zero limit still notices a child that has
    // already ended.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  // Makes a second stop harmless, as when the destructor follows an explicit call.
  if (!running()) return;
  ::kill(_pid, SIGTERM);
  if (waitForEnd(grace)) return;
  ::kill(_ownGroup ? -_pid : _pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait has no time limit.
  int status = 0;
  ::waitpid(_pid, &status, 0);
  _ended(status);
}

namespace {

sockaddr_in makeAddress(const std::string& address, unsigned port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 loopback address: " + address);
  }
  return sa;
}

}  // namespace

bool waitUntilListening(const std::string& address, unsigned port, int limitMs) {
  const auto sa = makeAddress(address, port);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    // Each attempt takes a new socket, because a socket's state is unspecified after a failed
    // connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

unsigned freePort(const std::string& address) {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
  // sa.
  auto sa = makeAddress(address, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind " + address + ": " + std::strerror(errno));
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

std::vector<pid_t> pidsRunning(const std::filesystem::path& path) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end during the scan or deny access to its link; the error leaves an empty
    // path, which does not match.
    std::error_code linkError;
    const std::string program = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
    // A program whose file was removed since it started reads as "<path> (deleted)".
    if (program == path.string() || program == path.string() + " (deleted)") out.push_back(std::stoi(name));
  }
  return out;
}

bool processAlive(pid_t pid) {
  std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string stat;
  std::getline(in, stat);
  // The program name may itself contain ")", so the last one counts. In "42 (a) b) S 1" it is at
  // index 8 and the state letter at 10. A pid that is gone leaves stat empty and gives false.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace talpex::testkit
