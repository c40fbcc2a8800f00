/*
 * Writes a download through one raw file descriptor, with -1 meaning that no file is open.
 */
#include "app/core/api/http/download_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace talpex {

DownloadFile::~DownloadFile() {
  if (_fd >= 0) ::close(_fd);
}

bool DownloadFile::open(const std::string& path) {
  if (_fd >= 0) close();
  _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  return _fd >= 0;
}

bool DownloadFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(_fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write(2) may take only a part: 300 of 1000 bytes leaves 700 for the next round.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool DownloadFile::close() {
  if (_fd < 0) return false;
  const int fd = _fd;
  // Forgotten before closing, so the destructor cannot close the same number twice.
  _fd = -1;
  return ::close(fd) == 0;
}

}  // namespace talpex
