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

// Whether the unit still has a job queued or running (no Job property: none).
bool jobPending(sd_bus* bus, const std::string& path) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  uint32_t id = 0;
  const char* jobPath = nullptr;
  int rc = sd_bus_get_property(bus, kSystemd, path.c_str(), kUnit, "Job", &error, &reply, "(uo)");
  if (rc >= 0 && sd_bus_message_read(reply, "(uo)", &id, &jobPath) < 0) id = 0;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return rc >= 0 && id != 0;
}

// Starts svc_host detached (its own session, outliving us) with NOTIFY_SOCKET
// set; 0 or the errno of its exec.
int launchDetached(const std::string& program, const std::string& notifyPath) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.emplace_back(*e);
  }
  env.push_back("NOTIFY_SOCKET=" + notifyPath);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  int status[2];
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
  if (sd_bus_open_system(&bus.bus) >= 0 && systemdOnBus(bus.bus)) return _viaSystemd(bus.bus, options.limit);
  return _direct(options);
}

std::optional<std::string> WindowsServiceManager::_viaSystemd(void* handle, Millis limit) {
  auto* bus = static_cast<sd_bus*>(handle);
  const std::string unit(worker_contract::unitName);
  std::string path;
  {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int rc = sd_bus_call_method(bus, kSystemd, kManagerPath, kManager, "LoadUnit", &error, &reply, "s", unit.c_str());
    const char* object = nullptr;
    if (rc >= 0) rc = sd_bus_message_read(reply, "o", &object);
    if (rc >= 0) path = object;
    const bool noSuchUnit = sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (noSuchUnit) path.clear();
    if (rc < 0 && !noSuchUnit) return fmt::format("Cannot open Talpex background service (error {}).", -rc);
  }
  std::string loadState, state;
  if (!path.empty() && stringProperty(bus, path, kUnit, "LoadState", loadState) < 0) loadState.clear();
  if (path.empty() || loadState == "not-found") {
    return std::string(
        "Talpex background service is not installed (error 1060). Please reinstall Talpex as administrator.");
  }
  if (int rc = stringProperty(bus, path, kUnit, "ActiveState", state); rc < 0) {
    return fmt::format("Cannot query Talpex background service (error {}).", -rc);
  }
  if (state == "active") return std::nullopt;
  if (state != "activating") {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int rc = sd_bus_call_method(bus, kSystemd, kManagerPath, kManager, "StartUnit", &error, nullptr, "ss",
                                unit.c_str(), "replace");
    // polkit's no: reinstalling would not change it, so it is told apart.
    const bool refused = rc < 0 && sd_bus_error_has_names(&error, SD_BUS_ERROR_ACCESS_DENIED,
                                                          SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED);
    const std::string refusal = refused ? fmt::format("{} ({}).", kStartRefusedText, error.name) : std::string();
    sd_bus_error_free(&error);
    if (refused) return refusal;
    if (rc < 0) {
      return fmt::format(
          "Cannot start Talpex background service (error {}). Please reinstall Talpex as administrator.", -rc);
    }
  }
  const auto deadline = SteadyClock::now() + limit;
  for (;;) {
    if (SteadyClock::now() >= deadline) return notReadyText(limit);
    std::this_thread::sleep_for(kPoll);
    if (int rc = stringProperty(bus, path, kUnit, "ActiveState", state); rc < 0) {
      return fmt::format("Cannot query Talpex background service while starting (error {}).", -rc);
    }
    if (state == "active") return std::nullopt;
    if ((state == "inactive" || state == "failed") && !jobPending(bus, path)) {
      return stoppedText(intProperty(bus, path, "StatusErrno"), intProperty(bus, path, "ExecMainStatus"));
    }
  }
}

bool WindowsServiceManager::isStartRefused(std::string_view failure) {
  return failure.find(kStartRefusedText) != std::string_view::npos;
}

std::filesystem::path WindowsServiceManager::hostFolderFor(const std::filesystem::path& programDir) {
  std::error_code ec;
  if (programDir.empty() || std::filesystem::exists(programDir / worker_contract::hostProgram, ec)) return programDir;
  return (programDir / build_settings::daemonDirFromProgram).lexically_normal();
}

std::optional<std::string> WindowsServiceManager::_direct(const Options& options) {
  if (unix_socket::listenerInode(options.socketPath)) return std::nullopt;
  std::optional<NotifySocket> notify;
  try {
    notify.emplace(options.notifyParent.empty() ? platform::folders().runtime() : options.notifyParent);
  } catch (const Error&) {
    return fmt::format("Cannot start Talpex background service (error {}). Please reinstall Talpex as administrator.",
                       EIO);
  }
  const auto program = options.programDir / worker_contract::hostProgram;
  if (int error = launchDetached(program.string(), notify->path()); error != 0) {
    return fmt::format("Cannot start Talpex background service (error {}). Please reinstall Talpex as administrator.",
                       error);
  }
  const auto deadline = SteadyClock::now() + options.limit;
  for (;;) {
    auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
    if (left.count() <= 0) return notReadyText(options.limit);
    auto report = notify->receive(left);
    if (!report) continue;
    if (NotifySocket::field(*report, "READY") == std::optional<std::string>("1")) return std::nullopt;
    auto status = NotifySocket::field(*report, "STATUS");
    if (status && status->starts_with("stopped")) {
      auto code = NotifySocket::field(*report, "ERRNO");
      return stoppedText(code ? std::strtol(code->c_str(), nullptr, 10) : 0, 0);
    }
  }
}

}  // namespace talpex
