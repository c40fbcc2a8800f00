#pragma once

#include <exception>
#include <optional>

namespace talpex {

// What an awaited task ended with: its value, or its failure.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr failure;
};

}  // namespace talpex
