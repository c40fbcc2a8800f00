#include "app/core/runtime/stack_frames.h"

#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

namespace talpex {

// Kept out of line so that `skip` counts from a known frame: this one.
__attribute__((noinline)) StackFrames StackFrames::capture(std::size_t skip) noexcept {
  StackFrames frames;
  // safe_dump_to counts its own frame as one to skip, and writes a null
  // after the last frame when there is room.
  const std::size_t stored =
      boost::stacktrace::safe_dump_to(skip + 1, static_cast<void*>(frames._at.data()), sizeof(frames._at));
  std::size_t count = 0;
  while (count < stored && count < kCapacity && frames._at[count] != nullptr) ++count;
  frames._count = count;
  return frames;
}

std::vector<std::string> StackFrames::lines(std::size_t limit) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < _count && out.size() < limit; ++i) {
    out.push_back(boost::stacktrace::to_string(boost::stacktrace::frame(_at[i])));
  }
  return out;
}

}  // namespace talpex
