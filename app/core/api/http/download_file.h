#pragma once

#include <cstddef>
#include <string>

namespace talpex {

// The file a download writes its body to: opened with open(2) as
// O_WRONLY|O_CREAT|O_TRUNC|O_NOFOLLOW|O_CLOEXEC, mode 0600, so a symbolic
// link planted at the path is refused rather than followed, and the file
// is never readable by others nor inherited by child processes.
class DownloadFile {
 public:
  DownloadFile() = default;
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // False when the file cannot be opened (errno tells why).
  bool open(const std::string& path);
  // Writes all bytes; false on failure.
  bool write(const char* data, std::size_t size);
  // False when closing reported an error (or nothing was open).
  bool close();
  bool isOpen() const noexcept { return _fd >= 0; }

 private:
  int _fd = -1;
};

}  // namespace talpex
