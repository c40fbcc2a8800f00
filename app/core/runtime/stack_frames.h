#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace talpex {

// The return addresses of a thread's stack at one moment, kept without
// looking anything up: taking them is cheap enough for every error made,
// and names are found only when the frames are written out.
class StackFrames {
 public:
  // As many as a log line shows: unwinding stops there, which keeps it cheap.
  static constexpr std::size_t kCapacity = 8;

  StackFrames() = default;

  // The caller's stack, without the `skip` innermost frames above the caller
  // (0 starts at the caller itself). Never throws; allocates nothing.
  static StackFrames capture(std::size_t skip = 0) noexcept;

  std::size_t size() const noexcept { return _count; }
  bool empty() const noexcept { return _count == 0; }

  // One line per frame, innermost first, at most `limit`: the function's
  // name and module where the loader knows them, else the address.
  std::vector<std::string> lines(std::size_t limit) const;

 private:
  std::array<const void*, kCapacity + 1> _at{};  // and the null that may end them
  std::size_t _count = 0;
};

}  // namespace talpex
