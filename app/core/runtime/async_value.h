#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/outcome.h"

namespace talpex {

// The state of a value that is fetched asynchronously: still loading, there
// (data), or failed (error, with the failure and its text form). State
// holders publish it through an Observable; screens pick a form to show.
template <typename T>
class AsyncValue {
 public:
  enum class Kind { loading, data, error };

  static AsyncValue loading() { return AsyncValue(std::in_place_index<0>); }
  static AsyncValue data(T value) { return AsyncValue(std::in_place_index<1>, std::move(value)); }
  static AsyncValue error(std::exception_ptr failure, std::string text) {
    return AsyncValue(std::in_place_index<2>, Failure{std::move(failure), std::move(text)});
  }
  // The text is the failure's own text form.
  static AsyncValue error(std::exception_ptr failure) {
    auto text = errors::describe(failure);
    return error(std::move(failure), std::move(text));
  }
  // The data of a load that gave a value, else the error form of its failure.
  static AsyncValue of(Outcome<T> outcome) {
    return outcome.failure ? error(std::move(outcome.failure)) : data(std::move(*outcome.value));
  }

  Kind kind() const { return static_cast<Kind>(_state.index()); }
  bool isLoading() const { return kind() == Kind::loading; }
  bool hasData() const { return kind() == Kind::data; }
  bool hasError() const { return kind() == Kind::error; }

  // The data; asking a loading or error form for it is a caller's fault.
  const T& value() const {
    if (const T* data = valueOrNull()) return *data;
    throw StateError(isLoading() ? "AsyncValue is loading" : "AsyncValue holds an error");
  }
  const T* valueOrNull() const { return std::get_if<1>(&_state); }

  // Null and empty unless this is the error form.
  std::exception_ptr failure() const {
    const auto* f = std::get_if<2>(&_state);
    return f ? f->failure : nullptr;
  }
  const std::string& errorText() const {
    static const std::string none;
    const auto* f = std::get_if<2>(&_state);
    return f ? f->text : none;
  }

 private:
  struct Loading {};
  struct Failure {
    std::exception_ptr failure;
    std::string text;
  };
  using State = std::variant<Loading, T, Failure>;

  template <std::size_t I, typename... Args>
  explicit AsyncValue(std::in_place_index_t<I> form, Args&&... args) : _state(form, std::forward<Args>(args)...) {}

  State _state;
};

}  // namespace talpex
