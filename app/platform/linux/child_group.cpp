#include "app/platform/linux/child_group.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace talpex {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// The processes whose parent is `parent` now (from /proc: the fields after
// the command name in <pid>/stat), with or without the ended ones that wait
// to be reaped.
std::vector<pid_t> childrenOf(pid_t parent, bool liveOnly) {
  std::vector<pid_t> out;
  const std::string wanted = std::to_string(parent);
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, ppid;
    if (!(fields >> state >> ppid) || ppid != wanted) continue;
    if (liveOnly && (state == "Z" || state == "X")) continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

std::vector<pid_t> ownChildren() { return childrenOf(::getpid(), false); }

constexpr std::string_view kListenPid = "LISTEN_PID=";
// Room for any pid's digits, filled in by the child.
constexpr std::size_t kPidDigits = 20;

// The child's environment for handed sockets: `from` without the LISTEN_
// variables it may hold (the starter's own, or stale ones), then LISTEN_FDS
// and an empty LISTEN_PID, last.
std::vector<std::string> listenEnvironment(const std::vector<std::string>& from, std::size_t count) {
  std::vector<std::string> out;
  for (const auto& entry : from) {
    if (!entry.starts_with("LISTEN_")) out.push_back(entry);
  }
  out.push_back("LISTEN_FDS=" + std::to_string(count));
  out.push_back(std::string(kListenPid) + std::string(kPidDigits + 1, '\0'));
  return out;
}

// In the forked child (async-signal-safe): `pid` written in decimal at `at`.
void writePid(char* at, pid_t pid) {
  char digits[kPidDigits];
  std::size_t n = 0;
  for (auto v = static_cast<unsigned long>(pid); n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) *at++ = digits[--n];
  *at = '\0';
}

// In the forked child (async-signal-safe): `sockets` placed at 3, 4, ...,
// and the child's pid in LISTEN_PID. What sits in that range now (the
// status pipe, the program's descriptor, the sockets themselves) is moved
// above it first, so that no placement closes what a later step needs.
bool handSockets(const std::vector<int>& sockets, int& statusFd, int& programFd, char* listenPid) {
  const int handed = static_cast<int>(sockets.size());
  const int top = 3 + handed;
  auto lift = [top](int& fd) {
    if (fd < 0 || fd >= top) return true;
    fd = ::fcntl(fd, F_DUPFD_CLOEXEC, top);
    return fd >= 0;
  };
  int lifted[ChildGroup::kMaxListenFds];
  for (int i = 0; i < handed; ++i) {
    lifted[i] = sockets[static_cast<std::size_t>(i)];
    if (!lift(lifted[i])) return false;
  }
  if (!lift(statusFd) || !lift(programFd)) return false;
  for (int i = 0; i < handed; ++i) {
    if (::dup2(lifted[i], 3 + i) < 0) return false;  // without close-on-exec
  }
  writePid(listenPid, ::getpid());
  return true;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void becomeChild(pid_t starter, int holdFd, int statusFd, int inputFd, const ChildGroup::LaunchPlan& plan,
                              char** argv, char** envp, char* listenPid) {
  auto fail = [&statusFd](int error) {
    [[maybe_unused]] auto n = ::write(statusFd, &error, sizeof error);
    ::_exit(127);
  };
  // Into its own cgroup while it is still root's: a failure is the start's.
  if (plan.cgroupProcsFd >= 0 && ::write(plan.cgroupProcsFd, "0", 1) != 1) fail(errno);
  // A session of its own: the starter's terminal (root's, when the service
  // host was started by hand) is not the child's, so the child can neither
  // read it nor push input into it (TIOCSTI).
  if (::setsid() < 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The starter may have died before the death signal was armed.
  if (::getppid() != starter) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  char go = 0;
  if (::read(holdFd, &go, 1) != 1) ::_exit(127);
  // dup2 onto itself would leave the close-on-exec flag set.
  auto place = [](int fd, int target) { return fd == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(fd, target); };
  if (plan.outputFd >= 0 && (place(plan.outputFd, 1) < 0 || place(plan.outputFd, 2) < 0)) fail(errno);
  if (place(inputFd, 0) < 0) fail(errno);
  int programFd = plan.programFd;
  const int handed = static_cast<int>(plan.listenFds.size());
  if (handed > 0 && !handSockets(plan.listenFds, statusFd, programFd, listenPid)) fail(errno);
  // Nothing of the starter's beyond the three streams (and the sockets
  // handed on) reaches the program; close-on-exec rather than closed, so
  // that the status pipe still reports a failed exec.
  if (::close_range(3 + handed, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(errno);
  if (plan.gid) {
    // Supplementary groups of the starter must not follow a dropped user.
    if (::geteuid() == 0 && ::setgroups(0, nullptr) != 0) fail(errno);
    if (::setresgid(*plan.gid, *plan.gid, *plan.gid) != 0) fail(errno);
  }
  if (plan.uid && ::setresuid(*plan.uid, *plan.uid, *plan.uid) != 0) fail(errno);
  // A change of user or group clears the death signal: arm it again, and
  // again the starter may have died in between.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != starter) ::_exit(127);
  if (programFd < 0) {
    ::execve(plan.program.c_str(), argv, envp);
  } else {
    ::execveat(programFd, "", argv, envp, AT_EMPTY_PATH);
    // A script: its interpreter opens it through /dev/fd/<n>, which a
    // close-on-exec descriptor leaves behind (ENOENT). Only then does the
    // descriptor stay open for it; a binary inherits none.
    if (errno == ENOENT && ::fcntl(programFd, F_SETFD, 0) == 0) {
      ::execveat(programFd, "", argv, envp, AT_EMPTY_PATH);
    }
  }
  fail(errno);
  ::_exit(127);
}

}  // namespace

ChildGroup::ChildGroup(ChildGroup&& other) noexcept
    : _pid(std::exchange(other._pid, -1)),
      _exitCode(std::exchange(other._exitCode, std::nullopt)),
      _endFd(std::move(other._endFd)) {}

ChildGroup& ChildGroup::operator=(ChildGroup&& other) noexcept {
  _pid = std::exchange(other._pid, -1);
  _exitCode = std::exchange(other._exitCode, std::nullopt);
  _endFd = std::move(other._endFd);
  return *this;
}

ChildGroup ChildGroup::start(const LaunchPlan& plan, int& error) {
  error = 0;
  std::vector<std::string> argvTexts{plan.program};
  argvTexts.insert(argvTexts.end(), plan.args.begin(), plan.args.end());
  auto argv = pointers(argvTexts);
  if (plan.listenFds.size() > kMaxListenFds) {
    error = EINVAL;
    return {};
  }
  std::vector<std::string> envTexts;
  std::vector<char*> envp;
  char* listenPid = nullptr;
  const bool ownEnvironment = plan.environment || !plan.listenFds.empty();
  if (plan.environment) envTexts = *plan.environment;
  if (!plan.listenFds.empty()) {
    if (!plan.environment) {
      for (char** e = environ; *e; ++e) envTexts.emplace_back(*e);
    }
    envTexts = listenEnvironment(envTexts, plan.listenFds.size());
    listenPid = envTexts.back().data() + kListenPid.size();
  }
  if (ownEnvironment) envp = pointers(envTexts);
  // The child reads nothing from the starter's standard input.
  const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!input.valid()) {
    error = errno;
    return {};
  }
  int hold[2], status[2];
  if (::pipe2(hold, O_CLOEXEC) != 0) {
    error = errno;
    return {};
  }
  if (::pipe2(status, O_CLOEXEC) != 0) {
    error = errno;
    ::close(hold[0]);
    ::close(hold[1]);
    return {};
  }
  const pid_t starter = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    becomeChild(starter, hold[0], status[1], input.get(), plan, argv.data(), ownEnvironment ? envp.data() : environ,
                listenPid);
  }
  ::close(hold[0]);
  ::close(status[1]);
  ChildGroup group;
  if (pid < 0) {
    error = errno;
    ::close(hold[1]);
    ::close(status[0]);
    return group;
  }
  // No setpgid(pid, pid) here: a child that is a group leader already could
  // not make its session. Its session (and group) exists once the status
  // pipe below has closed, before start() returns.
  group._pid = pid;
  char go = 1;
  [[maybe_unused]] auto n = ::write(hold[1], &go, 1);
  ::close(hold[1]);
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(status[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    // exec failed: reap the child and report why.
    ::waitpid(pid, nullptr, 0);
    error = childError;
    group._pid = -1;
    return group;
  }
  // Ours until reaped here, so the pid cannot name another process yet.
  group._endFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return group;
}

void ChildGroup::_reap() {
  if (_pid <= 0) return;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(-_pid, &status, WNOHANG);
    if (got <= 0) return;
    if (got == _pid) {
      _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
}

bool ChildGroup::leaderRunning() {
  _reap();
  return valid() && !_exitCode;
}

bool ChildGroup::gone() {
  _reap();
  if (_pid <= 0) return true;
  return ::kill(-_pid, 0) != 0 && errno == ESRCH && _exitCode.has_value();
}

void ChildGroup::signal(int sig) const {
  if (_pid > 0) ::kill(-_pid, sig);
}

void ChildGroup::end(std::chrono::milliseconds grace) {
  if (_pid <= 0) return;
  using namespace std::chrono;
  signal(SIGTERM);
  const auto until = steady_clock::now() + grace;
  while (!gone() && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
  if (gone()) return;
  signal(SIGKILL);
  const auto hardUntil = steady_clock::now() + seconds(2);  // within the 5-s stop hint
  while (!gone() && steady_clock::now() < hardUntil) std::this_thread::sleep_for(milliseconds(10));
}

std::vector<pid_t> ChildGroup::liveChildrenOf(pid_t parent) { return childrenOf(parent, true); }

void ChildGroup::becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

namespace {

// Reaps what has ended; the children left, the ones that are ending among them.
std::vector<pid_t> reapedChildren() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return ownChildren();
}

}  // namespace

bool ChildGroup::reapAdopted(std::chrono::milliseconds limit) {
  using namespace std::chrono;
  const auto until = steady_clock::now() + limit;
  while (!reapedChildren().empty()) {
    if (steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

void ChildGroup::endAdopted(std::chrono::milliseconds grace) {
  using namespace std::chrono;
  // Reaped first, so only the living count; a child's own children come
  // here in turn when it ends.
  auto left = [] { return reapedChildren(); };
  auto endAll = [&left](int sig, milliseconds limit) {
    const auto until = steady_clock::now() + limit;
    for (auto children = left(); !children.empty(); children = left()) {
      if (steady_clock::now() >= until) return false;
      for (const pid_t pid : children) ::kill(pid, sig);
      std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
  };
  if (!endAll(SIGTERM, grace)) endAll(SIGKILL, seconds(2));
}

}  // namespace talpex
