/*
 * Ties a file descriptor to one owner, with -1 meaning none; moving or releasing leaves -1 behind,
 * so the former owner closes nothing.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace talpex {

// Owns one file descriptor and closes it when it goes away.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : _fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then lose its number.
    if (this != &other) {
      reset();
      _fd = std::exchange(other._fd, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return _fd; }
  bool valid() const { return _fd >= 0; }
  // The caller takes over closing the descriptor.
  int release() { return std::exchange(_fd, -1); }
  void reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd = -1;
};

}  // namespace talpex
