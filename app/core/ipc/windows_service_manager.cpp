/*
 * Gets the background service running and waits until it reports so, turning failures into texts
 * for the user. ensureRunning moves the blocking work to another thread and throws the text that
 * comes back. That work first looks for systemd on the system bus: with it, a connection to the
 * worker's socket triggers the start and the unit's state is polled; without it, the host program
 * is launched detached and its messages on a notify socket are awaited. Both ways return nothing
 * on success and share the same time limit.
 */
#include "app/core/ipc/windows_service_manager.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"
#include "build_settings.h"
#include "app/core/runtime/thread_call.h"
#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/notify_socket.h"
#include "app/core/ipc/unix_socket.h"
#include "app/platform/platform.h"

extern char** environ;

namespace talpex {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";
constexpr const char* kService = "org.freedesktop.systemd1.Service";

// Rounds up to whole seconds, so 1500 ms reads as 2 and 20000 ms as 20.
std::string notReadyText(std::chrono::milliseconds limit) {
  return fmt::format("Talpex background service did not become ready within {} seconds.",
                     (limit.count() + 999) / 1000);
}

std::string stoppedText(long windowsError, long serviceError) {
  return fmt::format("Talpex background service stopped during startup (Windows error {}, service error {}).",
                     windowsError, serviceError);
}

// Owns one sd-bus connection.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

// Asks the bus daemon rather than systemd itself, so a bus without systemd gives a plain no. A
// failed call or an unreadable reply counts as no.
bool systemdOnBus(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int has = 0;
  int rc = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", &error, &reply, "s", kSystemd);
  if (rc >= 0) sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return rc >= 0 && has;
}

// A text property; rc < 0 on failure.
int stringProperty(sd_bus* bus, const std::string& path, const char* iface, const char* name, std::string& out) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  int rc = sd_bus_get_property_string(bus, kSystemd, path.c_str(), iface, name, &error, &value);
  // The library allocates the string, so it is copied out here and freed below; on failure the
  // caller's text stays as it was.
  if (rc >= 0) out = value ? value : "";
  free(value);
  sd_bus_error_free(&error);
  return rc;
}

long intProperty(sd_bus* bus, const std::string& path, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int32_t value = 0;
  if (sd_bus_get_property_trivial(bus, kSystemd, path.c_str(), kService, name, &error, 'i', &value) < 0) value = 0;
  sd_bus_error_free(&error);
  return value;
}

// When the unit last left the inactive (or failed) state; 0 when unknown.
uint64_t leftInactiveAt(sd_bus* bus, const std::string& path) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  uint64_t value = 0;
  if (sd_bus_get_property_trivial(bus, kSystemd, path.c_str(), kUnit, "InactiveExitTimestampMonotonic", &error, 't',
                                  &value) < 0) {
    value = 0;
  }
  sd_bus_error_free(&error);
  return value;
}

// Whether the unit still has a job queued or running (no Job property: none).
bool jobPending(sd_bus* bus, const std::string& path) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  uint32_t id = 0;
  const char* jobPath = nullptr;
  int rc = sd_bus_get_property(bus, kSystemd, path.c_str(), kUnit, "Job", &error, &reply, "(uo)");
  // Systemd answers job id 0 when nothing is queued; an unreadable reply is treated the same.
  if (rc >= 0 && sd_bus_message_read(reply, "(uo)", &id, &jobPath) < 0) id = 0;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return rc >= 0 && id != 0;
}

// A unit as systemd has it loaded: its object path (empty when systemd knows
// no such unit) and LoadState.
struct LoadedUnit {
  std::string path;
  std::string loadState;
  // LoadUnit can hand back an object even for a unit without a file, so the path alone does not
  // prove that the unit exists.
  bool found() const { return !path.empty() && loadState != "not-found"; }
};

// The unit loaded, or the text of a failure to ask.
std::optional<std::string> loadUnit(sd_bus* bus, std::string_view name, LoadedUnit& unit) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int rc = sd_bus_call_method(bus, kSystemd, kManagerPath, kManager, "LoadUnit", &error, &reply, "s",
                              std::string(name).c_str());
  const char* object = nullptr;
  if (rc >= 0) rc = sd_bus_message_read(reply, "o", &object);
  if (rc >= 0) unit.path = object;
  // Must be read before the error is freed. A unit unknown to systemd is an answer, not a failure:
  // it leaves the path empty.
  const bool noSuchUnit = sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit");
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (noSuchUnit) unit.path.clear();
  if (rc < 0 && !noSuchUnit) return fmt::format("Cannot open Talpex background service (error {}).", -rc);
  if (!unit.path.empty() && stringProperty(bus, unit.path, kUnit, "LoadState", unit.loadState) < 0) {
    unit.loadState.clear();
  }
  return std::nullopt;
}

std::string turnedOffText(std::string_view unit, std::string_view state) {
  return fmt::format("{} ({} is {}).", WindowsServiceManager::kTurnedOffText, unit, state);
}

std::string cannotStartText(int error) {
  return fmt::format("Cannot start Talpex background service (error {}). Please reinstall Talpex as administrator.",
                     error);
}

// Starts svc_host detached (its own session, outliving us) with NOTIFY_SOCKET
// set; 0 or the errno of its exec.
int launchDetached(const std::string& program, const std::string& notifyPath) {
  // The strings and pointer arrays are built before the fork: in a child of a threaded process,
  // allocating could block on a lock held by a thread that does not exist there.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // An inherited entry is dropped so that ours is the only one; 14 is the length of the name
    // with its equals sign.
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.emplace_back(*e);
  }
  env.push_back("NOTIFY_SOCKET=" + notifyPath);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  int status[2];
  // Reports the exec: close-on-exec makes a successful exec shut the write end, which reads as end
  // of file and gives 0, while a failed exec writes its errno first, for example ENOENT for a
  // missing program.
  if (::pipe2(status, O_CLOEXEC) != 0) return errno;
  pid_t middle = ::fork();
  if (middle < 0) {
    int e = errno;
    ::close(status[0]);
    ::close(status[1]);
    return e;
  }
  if (middle == 0) {
    ::setsid();
    // The second fork lets the middle process exit at once and be reaped below, so the host is not
    // our child and leaves us no zombie to collect.
    if (::fork() == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execve(argv[0], argv, envp.data());
      int e = errno;
      [[maybe_unused]] auto n = ::write(status[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(status[1]);
  ::waitpid(middle, nullptr, 0);
  // Our own write end is closed by now; while it stayed open, this read could not see the end of
  // file.
  int error = 0;
  ssize_t got;
  do {
    got = ::read(status[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

WindowsServiceManager::WindowsServiceManager(Options options) : _options(std::move(options)) {}

Task<void> WindowsServiceManager::ensureRunning() const {
  Options options = _options;
  auto work = thread_call::run<std::optional<std::string>>([options] { return _ensureRunningSync(options); });
  auto failure = co_await std::move(work);
  if (failure) throw Error(*failure);
}

std::optional<std::string> WindowsServiceManager::_ensureRunningSync(const Options& options) {
  Bus bus;
  if (sd_bus_open_system(&bus.bus) >= 0 && systemdOnBus(bus.bus)) return _viaSystemd(bus.bus, options);
  return _direct(options);
}

std::optional<std::string> WindowsServiceManager::_viaSystemd(void* handle, const Options& options) {
  auto* bus = static_cast<sd_bus*>(handle);
  LoadedUnit service, socket;
  if (auto failure = loadUnit(bus, worker_contract::unitName, service)) return failure;
  if (auto failure = loadUnit(bus, worker_contract::socketUnitName, socket)) return failure;
  if (!service.found() || !socket.found()) {
    return std::string(
        "Talpex background service is not installed (error 1060). Please reinstall Talpex as administrator.");
  }
  std::string state;
  if (int rc = stringProperty(bus, service.path, kUnit, "ActiveState", state); rc < 0) {
    return fmt::format("Cannot query Talpex background service (error {}).", -rc);
  }
  // Comes before the masking checks: a service already running is good enough, even if it was
  // masked since.
  if (state == "active") return std::nullopt;
  // An administrator's masking keeps the service off however it is asked for.
  if (service.loadState == "masked") return turnedOffText(worker_contract::unitName, "masked");
  if (socket.loadState == "masked") return turnedOffText(worker_contract::socketUnitName, "masked");
  // Taken before the connection, as the mark to compare with. If it is 0 here and 5000000 later,
  // the unit has been started in between, and an inactive or failed state with no job then means
  // it ended; while it still reads 0, the wait goes on unless the socket unit failed.
  const uint64_t leftBefore = leftInactiveAt(bus, service.path);
  // The first connection starts the service: systemd does it for the
  // socket, so it takes no right of the user's over this or any other unit.
  // A full queue (EAGAIN) has started it as well.
  auto connected = unix_socket::connect(options.socketPath, kPoll);
  // The connection itself failed, so the socket unit's state chooses the text: stopped during
  // startup, turned off, or, for other states, the errno of the connect.
  if (!connected.fd.valid() && connected.error != EAGAIN) {
    std::string socketState, fileState;
    if (stringProperty(bus, socket.path, kUnit, "ActiveState", socketState) < 0) socketState.clear();
    if (socketState == "failed") {
      return stoppedText(intProperty(bus, service.path, "StatusErrno"), intProperty(bus, service.path, "ExecMainStatus"));
    }
    if (socketState == "inactive" || socketState == "deactivating") {
      if (stringProperty(bus, socket.path, kUnit, "UnitFileState", fileState) >= 0 && fileState == "disabled") {
        return turnedOffText(worker_contract::socketUnitName, "disabled");
      }
      return turnedOffText(worker_contract::socketUnitName, "inactive");
    }
    return cannotStartText(connected.error);
  }
  connected.fd.reset();
  const auto deadline = SteadyClock::now() + options.limit;
  for (;;) {
    // The limit is tested before each pause, so the wait can run over by about one poll: 20 s at
    // 200 ms allows at most 100 state reads in this loop.
    if (SteadyClock::now() >= deadline) return notReadyText(options.limit);
    std::this_thread::sleep_for(kPoll);
    if (int rc = stringProperty(bus, service.path, kUnit, "ActiveState", state); rc < 0) {
      return fmt::format("Cannot query Talpex background service while starting (error {}).", -rc);
    }
    if (state == "active") return std::nullopt;
    // Stopped again after this start began: systemd queues the start
    // after the connection, so an inactive service that has not left that
    // state since is still to start, not failed.
    const bool ended = (state == "inactive" || state == "failed") && !jobPending(bus, service.path) &&
                       leftInactiveAt(bus, service.path) != leftBefore;
    std::string socketState;
    // A socket whose service failed too often stops listening (failed).
    const bool socketFailed = stringProperty(bus, socket.path, kUnit, "ActiveState", socketState) >= 0 &&
                              socketState == "failed";
    if (ended || socketFailed) {
      return stoppedText(intProperty(bus, service.path, "StatusErrno"), intProperty(bus, service.path, "ExecMainStatus"));
    }
  }
}

bool WindowsServiceManager::isTurnedOff(std::string_view failure) {
  return failure.find(kTurnedOffText) != std::string_view::npos;
}

std::filesystem::path WindowsServiceManager::hostFolderFor(const std::filesystem::path& programDir) {
  std::error_code ec;
  // An empty folder comes back unchanged. A check that fails counts as no program there, and the
  // install folder is used.
  if (programDir.empty() || std::filesystem::exists(programDir / worker_contract::hostProgram, ec)) return programDir;
  return (programDir / build_settings::daemonDirFromProgram).lexically_normal();
}

std::optional<std::string> WindowsServiceManager::_direct(const Options& options) {
  if (unix_socket::listenerInode(options.socketPath)) return std::nullopt;
  std::optional<NotifySocket> notify;
  try {
    // Made before the launch, so a message sent right at startup has somewhere to go. Failing to
    // make it is reported with EIO.
    notify.emplace(options.notifyParent.empty() ? platform::folders().runtime() : options.notifyParent);
  } catch (const Error&) {
    return cannotStartText(EIO);
  }
  const auto program = options.programDir / worker_contract::hostProgram;
  if (int error = launchDetached(program.string(), notify->path()); error != 0) return cannotStartText(error);
  const auto deadline = SteadyClock::now() + options.limit;
  for (;;) {
    // Each wait gets only what is left of the limit, so a stream of other messages cannot extend
    // it. Under 1 ms truncates to 0 and ends the wait.
    auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
    if (left.count() <= 0) return notReadyText(options.limit);
    auto report = notify->receive(left);
    if (!report) continue;
    if (NotifySocket::field(*report, "READY") == std::optional<std::string>("1")) return std::nullopt;
    auto status = NotifySocket::field(*report, "STATUS");
    // Only a status that begins with this word ends the wait; other progress texts are passed
    // over. ERRNO=5 gives Windows error 5 and service error 0; without the field both numbers are
    // 0.
    if (status && status->starts_with("stopped")) {
      auto code = NotifySocket::field(*report, "ERRNO");
      return stoppedText(code ? std::strtol(code->c_str(), nullptr, 10) : 0, 0);
    }
  }
}

}  // namespace talpex
