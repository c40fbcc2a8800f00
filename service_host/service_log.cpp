#include "service_host/service_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/runtime/unique_fd.h"
#include "app/platform/platform.h"
#include "app/platform/linux/pinned_folder.h"

namespace talpex::service_log {

std::filesystem::path logFolder() {
  return platform::folders().productLog();
}

void line(std::string_view message) noexcept { lineIn(logFolder(), message); }

void lineIn(const std::filesystem::path& folder, std::string_view message) noexcept {
  try {
    UniqueFd fd;
    try {
      // Root makes the file: as for the worker's logs, nobody else may own
      // the folder or write in it, or they could put a link in its place.
      const auto pinned = PinnedFolder::open(folder, 0755);
      pinned.requireOwn();
      fd = pinned.append("svc_host.log", 0644);
    } catch (const Error& e) {
      // The line is not lost: the service's journal has it.
      std::cerr << "svc_host: " << e.message() << "; " << message << std::endl;
      return;
    }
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
