/*
 * Listens on the system bus for ended login sessions and decides for each whether the worker has
 * to stop. The signal callback just queues sender and session; the bus loop then compares the
 * sender with the current owner of logind's name and hands a match to a detached thread. That
 * thread opens a bus of its own, looks up the sessions of the desktop processes it finds, and
 * keeps the tunnel if one runs elsewhere. Otherwise it sends one stop command over the worker's
 * socket and logs how that went.
 */
#include "service_host/session_logoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/core/ipc/worker_frame.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/ipc/unix_socket.h"
#include "service_host/service_log.h"

namespace talpex::session_logoff {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// Just the argument is folded, so the literal has to stay in lower case.
bool isDesktopName(const std::string& name) { return utf_text::asciiLower(name) == "talpex"; }

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

// logind's session text of a process; "0" when it has none or logind cannot say.
std::string sessionOf(sd_bus* bus, pid_t pid) {
  // Without a bus each process counts as having no session, so handle() goes on to the stop
  // request.
  if (!bus) return "0";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string session = "0";
  const char* path = nullptr;
  if (sd_bus_call_method(bus, kLogind, kManagerPath, kManager, "GetSessionByPID", &error, &reply, "u",
                         static_cast<uint32_t>(pid)) >= 0 &&
      sd_bus_message_read(reply, "o", &path) >= 0) {
    char* id = nullptr;
    sd_bus_error idError = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property_string(bus, kLogind, path, "org.freedesktop.login1.Session", "Id", &idError, &id) >= 0 &&
        id && *id) {
      session = id;
    }
    // sd-bus allocates the property's text for the caller, unlike `path`, which points into the
    // reply; the reply may therefore be released only after the property was read.
    free(id);
    sd_bus_error_free(&idError);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return session;
}

// 0 when the worker acknowledged the stop; otherwise the errno of the step
// that failed.
int requestStop(const Options& options) {
  UniqueFd fd;
  for (int open = 1;; ++open) {
    auto attempt = unix_socket::connect(options.socketPath, options.busyWait);
    if (attempt.fd.valid()) {
      fd = std::move(attempt.fd);
      break;
    }
    // Just EAGAIN is worth another open: with maxOpens 3, the first two try again and the third is
    // returned. Another error ends the loop at once.
    if (attempt.error != EAGAIN || open >= options.maxOpens) return attempt.error;
  }
  // The clock starts once connected, so time spent on opening does not shorten the exchange; the
  // write and the wait for the answer share this one deadline.
  const auto deadline = Clock::now() + options.exchangeLimit;
  auto written = worker_frame::writeAll(fd.get(), worker_frame::encode(R"({"cmd":"stop"})"), deadline);
  if (written.status == worker_frame::Status::timedOut) return ETIMEDOUT;
  if (written.status != worker_frame::Status::ok) return written.error;
  // One read: any four bytes (a reply's count) are the acknowledgement.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so 0.9 ms left counts as 0 and ends here. A negative value must
    // not reach poll(), which would then wait without limit.
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd p{fd.get(), POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    // The time left is worked out anew after a signal, so interruptions cannot stretch the
    // deadline.
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) return ETIMEDOUT;
    if (rc < 0) return errno;
    char buffer[256];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN ? EPROTO : errno;
    // A worker that closes without an answer gives n = 0, and a read of 3 bytes is not continued:
    // both end as EPROTO.
    return n >= 4 ? 0 : EPROTO;
  }
}

}  // namespace

// Errors go to `ec` instead of being thrown: a folder that cannot be opened gives an empty list,
// and a failure while stepping ends the walk with what was found so far.
std::vector<pid_t> desktopProcesses(const std::string& procRoot) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Process folders have all-digit names: "4312" is kept, "self" is skipped. The std::stol below
    // relies on this.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    if (FILE* f = std::fopen((it->path() / "comm").c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, f)) comm = utf_text::trimAscii(line);
      std::fclose(f);
    }
    std::error_code linkError;
    // The link can be unreadable, for lack of rights or because the process has just ended; then
    // comm alone decides.
    auto exe = std::filesystem::read_symlink(it->path() / "exe", linkError);
    if (isDesktopName(comm) || (!linkError && isDesktopName(exe.filename().string()))) {
      out.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return out;
}

void handle(const std::string& session, const Options& options) {
  {
    // The inner scope closes this connection before the stop request, which can block for seconds.
    Bus bus;
    if (sd_bus_open_system(&bus.bus) < 0) bus.bus = nullptr;
    for (pid_t pid : desktopProcesses(options.procRoot)) {
      const std::string other = sessionOf(bus.bus, pid);
      // When session "3" ends, processes in "3" (still closing) or "0" do not hold the tunnel; one
      // in "5" does, and the first such process settles it.
      if (other != "0" && other != session) {
        service_log::line(fmt::format("session {} logged off; UI still runs in another session, tunnel kept", session));
        return;
      }
    }
  }
  const auto started = Clock::now();
  int error = requestStop(options);
  if (error != 0) {
    service_log::line(fmt::format("session {} logged off; stop request failed error={}", session, error));
    return;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  service_log::line(fmt::format("session {} logged off; asked worker to stop the VPN ({} ms)", session, ms));
}

namespace {

// Touched without a lock: the callback runs inside sd_bus_process(), so it shares the bus thread
// with the loop that empties `removed`.
struct Watch {
  Options options;
  std::vector<std::pair<std::string, std::string>> removed;  // sender, session
};

int onSessionRemoved(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* watch = static_cast<Watch*>(userdata);
  const char* session = nullptr;
  const char* path = nullptr;
  const char* sender = sd_bus_message_get_sender(m);
  // Both texts belong to the message, so they are copied into the list before it is released.
  if (sd_bus_message_read(m, "so", &session, &path) >= 0 && sender) watch->removed.emplace_back(sender, session);
  return 0;
}

// The unique name that owns logind's name now.
std::string logindOwner(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string owner;
  const char* name = nullptr;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", &error, &reply, "s", kLogind) >= 0 &&
      sd_bus_message_read(reply, "s", &name) >= 0) {
    owner = name;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return owner;
}

}  // namespace

bool watch(const Options& options) {
  auto bus = std::make_shared<Bus>();
  if (sd_bus_open_system(&bus->bus) < 0) {
    bus->bus = nullptr;
    return false;
  }
  auto state = std::make_shared<Watch>();
  state->options = options;
  // The bus delivers only what logind's own connection sends; the owner is
  // checked again below, so a signal forged by another client is ignored.
  if (sd_bus_match_signal(bus->bus, nullptr, kLogind, kManagerPath, kManager, "SessionRemoved", onSessionRemoved,
                          state.get()) < 0) {
    return false;
  }
  // The captured shared pointers keep the connection and the callback's `state` alive after
  // watch() returns, for as long as the loop runs.
  std::thread([bus, state] {
    for (;;) {
      int rc = sd_bus_process(bus->bus, nullptr);
      if (rc < 0) return;
      if (!state->removed.empty()) {
        // Takes the whole batch, so one owner lookup serves all its entries and none is handled
        // twice.
        auto removed = std::exchange(state->removed, {});
        const std::string owner = logindOwner(bus->bus);
        for (auto& [sender, session] : removed) {
          if (sender != owner) continue;
          // The copies make the thread independent of the loop, which stays free to take further
          // signals while a stop exchange waits.
          std::thread([session = session, options = state->options] { handle(session, options); }).detach();
        }
        // Signals may have been queued on the connection during the owner lookup, so they are
        // processed before waiting again.
        continue;
      }
      // A positive result means there may be more to process, so the loop sleeps, without a time
      // limit, just on 0.
      if (rc == 0 && sd_bus_wait(bus->bus, UINT64_MAX) < 0) return;
    }
  }).detach();
  return true;
}

}  // namespace talpex::session_logoff
