#include "app/core/utils/ui_log.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"
#include "app/core/runtime/time_stamp.h"
#include "app/platform/platform.h"

namespace talpex {

namespace {

struct LogState {
  std::mutex mutex;
  std::optional<std::vector<std::filesystem::path>> folders;  // unset: the defaults
  Clock* clock = nullptr;                                     // null: the system clock
  std::optional<std::filesystem::path> logFile;
  std::optional<SteadyTime> retryAfter;
};

LogState& logState() {
  static LogState s;
  return s;
}

// Opens for appending (creating it, 0600: the user's activity is theirs);
// -1 on failure. A symbolic link planted at the log's name is refused, so
// the log never writes through it.
int openAppend(const std::filesystem::path& file) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The product's shared log folder is the service host's too, and the proxy
// core writes its log there under each user's uid: it is made as the
// service makes it (0755, the log itself stays 0600). Every other log
// folder is the user's alone (0700).
bool makeFolder(const std::filesystem::path& folder) {
  if (folder == platform::folders().logFolders().front()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec;
  }
  try {
    private_folder::create(folder);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Creates the folder and the file and proves the file can be written.
bool usable(const std::filesystem::path& folder, std::filesystem::path& file) {
  if (!makeFolder(folder)) return false;
  file = folder / "ui.log";
  const int fd = openAppend(file);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Runs with the state locked.
std::optional<std::filesystem::path> chooseFile(LogState& s, Clock& clock) {
  if (s.logFile) return s.logFile;
  if (s.retryAfter && clock.steadyNow() < *s.retryAfter) return std::nullopt;
  const auto folders = s.folders ? *s.folders : UiLog::defaultFolders();
  for (const auto& folder : folders) {
    std::filesystem::path file;
    if (usable(folder, file)) {
      s.logFile = file;
      s.retryAfter.reset();
      return s.logFile;
    }
  }
  s.retryAfter = clock.steadyNow() + UiLog::kRetryAfter;
  return std::nullopt;
}

void rotateIfLarge(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  if (static_cast<std::uintmax_t>(st.st_size) <= UiLog::kRotateAbove) return;
  const std::string old = file.string() + ".old";
  // A copy that cannot be deleted is kept, and so is the current file.
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) return;
  (void)::rename(file.c_str(), old.c_str());
}

void appendLine(const std::filesystem::path& file, const std::string& line) {
  const int fd = openAppend(file);
  if (fd < 0) return;
  // One write call: concurrent appenders of other processes never split a line.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  (void)::fdatasync(fd);
  ::close(fd);
}

}  // namespace

void UiLog::log(std::string_view message) noexcept {
  try {
    auto& s = logState();
    std::lock_guard lock(s.mutex);
    Clock& clock = s.clock != nullptr ? *s.clock : Clock::system();
    const auto file = chooseFile(s, clock);
    if (!file) return;
    rotateIfLarge(*file);
    // Appended piece by piece (one buffer, and no "[" + temporary, which
    // g++ 12 -O3 misreads as an overlapping copy).
    std::string line;
    line += '[';
    line += time_stamp::localIso8601(clock.wallNow());
    line += "] ";
    line.append(message);
    line += '\n';
    appendLine(*file, line);
  } catch (...) {
    // Logging never fails its caller; the line is lost.
  }
}

std::vector<std::filesystem::path> UiLog::defaultFolders() {
  return platform::folders().logFolders();
}

void UiLog::configure(std::vector<std::filesystem::path> folders, Clock& clock) {
  auto& s = logState();
  std::lock_guard lock(s.mutex);
  s.folders = std::move(folders);
  s.clock = &clock;
  s.logFile.reset();
  s.retryAfter.reset();
}

void UiLog::restoreDefaults() {
  auto& s = logState();
  std::lock_guard lock(s.mutex);
  s.folders.reset();
  s.clock = nullptr;
  s.logFile.reset();
  s.retryAfter.reset();
}

std::optional<std::filesystem::path> UiLog::currentFile() {
  auto& s = logState();
  std::lock_guard lock(s.mutex);
  return s.logFile;
}

}  // namespace talpex
