#include "service_host/service_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/runtime/time_stamp.h"
#include "app/core/runtime/unique_fd.h"
#include "app/platform/platform.h"

namespace talpex::service_log {

std::filesystem::path logFolder() {
  return platform::folders().productLog();
}

void line(std::string_view message) noexcept { lineIn(logFolder(), message); }

void lineIn(const std::filesystem::path& folder, std::string_view message) noexcept {
  try {
    if (::mkdir(folder.c_str(), 0755) == 0 && ::geteuid() == 0) {
      [[maybe_unused]] int rc = ::chown(folder.c_str(), 0, 0);
    }
    const auto path = folder / "svc_host.log";
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return;
    std::string text;
    // The lock only keeps two writers of a new file from both adding the mark.
    ::flock(fd.get(), LOCK_EX);
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) text = "\xEF\xBB\xBF";
    text += "[" + time_stamp::localMillis(std::chrono::system_clock::now()) + "] ";
    text.append(message);
    text += "\n";
    [[maybe_unused]] auto n = ::write(fd.get(), text.data(), text.size());
  } catch (...) {
  }
}

}  // namespace talpex::service_log
