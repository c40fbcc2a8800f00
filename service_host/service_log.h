#pragma once

#include <filesystem>
#include <string_view>

namespace talpex::service_log {

// The service host's log file: "svc_host.log" in $TALPEX_LOG_DIR, else
// /var/log/talpex (created root-owned when run as root).
std::filesystem::path logFolder();

// Appends "[YYYY-MM-DDTHH:MM:SS.mmm] <message>\n" (local time) as one write,
// so lines of parallel writers never mix. A new file starts with the UTF-8
// byte-order mark. The folder must be this process's own and writable by
// nobody else, opened without following a link, and the file is opened
// through it (a link in its place is refused); when either fails, the line
// goes to the standard error with the reason. Callable from any thread;
// never throws.
void line(std::string_view message) noexcept;
void lineIn(const std::filesystem::path& folder, std::string_view message) noexcept;

}  // namespace talpex::service_log
