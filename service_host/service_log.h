#pragma once

#include <filesystem>
#include <string_view>

namespace talpex::service_log {

// The service host's log file: "svc_host.log" in $TALPEX_LOG_DIR, else
// /var/log/talpex (created root-owned when run as root).
std::filesystem::path logFolder();

// Appends "[YYYY-MM-DDTHH:MM:SS.mmm] <message>\n" (local time) as one write,
// so lines of parallel writers never mix. A new file starts with the UTF-8
// byte-order mark. A link in the file's place is refused; a line that cannot
// be written is dropped. Callable from any thread; never throws.
void line(std::string_view message) noexcept;
void lineIn(const std::filesystem::path& folder, std::string_view message) noexcept;

}  // namespace talpex::service_log
