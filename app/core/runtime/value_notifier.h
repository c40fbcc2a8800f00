#pragma once

#include <functional>
#include <map>
#include <utility>

namespace talpex {

// A value whose changes are announced to listeners, in the order they were
// added. Single-threaded: used on the thread that owns it.
template <typename T>
class ValueNotifier {
 public:
  using Listener = std::function<void(const T&)>;

  explicit ValueNotifier(T value) : _value(std::move(value)) {}

  const T& value() const { return _value; }
  // A different value is stored and announced; the same value is not.
  void set(T value) {
    if (value == _value) return;
    _value = std::move(value);
    auto listeners = _listeners;  // a listener may remove itself
    for (auto& [id, listener] : listeners) listener(_value);
  }
  int addListener(Listener listener) {
    _listeners.emplace(++_nextId, std::move(listener));
    return _nextId;
  }
  void removeListener(int id) { _listeners.erase(id); }

 private:
  T _value;
  std::map<int, Listener> _listeners;
  int _nextId = 0;
};

}  // namespace talpex
