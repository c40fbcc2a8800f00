#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace talpex {

namespace observable_detail {
struct Registry;
}

// Keeps one listener of an Observable registered; dropping it or calling
// reset() removes the listener, also when the observable is already gone.
class ListenHandle {
 public:
  ListenHandle() = default;
  ListenHandle(std::weak_ptr<observable_detail::Registry> registry, std::uint64_t id)
      : _registry(std::move(registry)), _id(id) {}
  ListenHandle(ListenHandle&& other) noexcept
      : _registry(std::move(other._registry)), _id(std::exchange(other._id, 0)) {}
  ListenHandle& operator=(ListenHandle&& other) noexcept {
    if (this != &other) {
      reset();
      _registry = std::move(other._registry);
      _id = std::exchange(other._id, 0);
    }
    return *this;
  }
  ListenHandle(const ListenHandle&) = delete;
  ListenHandle& operator=(const ListenHandle&) = delete;
  ~ListenHandle() { reset(); }

  inline void reset();
  bool active() const { return _id != 0 && !_registry.expired(); }

 private:
  std::weak_ptr<observable_detail::Registry> _registry;
  std::uint64_t _id = 0;
};

namespace observable_detail {
// The listeners' liveness, shared with the handles. A listener is called only
// while its entry is live, so one removed during a round is skipped in it.
struct Registry {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<bool>>> live;
  void remove(std::uint64_t id) {
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (it->first == id) {
        *it->second = false;
        live.erase(it);
        return;
      }
    }
  }
};
}  // namespace observable_detail

void ListenHandle::reset() {
  if (_id == 0) return;
  if (auto registry = _registry.lock()) registry->remove(_id);
  _registry.reset();
  _id = 0;
}

// A value that engine state holders publish and others watch. Single-threaded:
// used on the thread that owns it (the engine loop). `set` stores the value at
// once and calls every listener with (previous, next), synchronously, in the
// order they were added. A `set` from inside a listener is visible to `get`
// at once; its round runs after the current one ends, so every listener sees
// the changes in order.
//
// Read-only rule: a holder keeps its Observable and hands out only
// `const Observable<T>&`, which offers `get` and `listen` but no `set`, so the
// holder stays the only writer of its state.
template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T& previous, const T& next)>;

  explicit Observable(T value = T{}) : _value(std::move(value)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return _value; }

  void set(T next) {
    T previous = std::exchange(_value, std::move(next));
    _pending.emplace_back(std::move(previous), _value);
    if (_notifying) return;
    _notifying = true;
    struct Clear {
      Observable* self;
      ~Clear() {
        self->_notifying = false;
        self->_pending.clear();  // left only when a listener threw
      }
    } clear{this};
    while (!_pending.empty()) {
      auto [before, after] = std::move(_pending.front());
      _pending.pop_front();
      notify(before, after);
    }
  }

  // Watching changes nothing that readers see, so it is open to const holders.
  [[nodiscard]] ListenHandle listen(Listener listener) const {
    auto id = ++_nextId;
    auto live = std::make_shared<bool>(true);
    _registry->live.emplace_back(id, live);
    _listeners.push_back(Entry{id, std::move(live), std::make_shared<Listener>(std::move(listener))});
    return ListenHandle(_registry, id);
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<bool> live;
    std::shared_ptr<Listener> call;
  };

  void notify(const T& before, const T& after) {
    std::erase_if(_listeners, [](const Entry& e) { return !*e.live; });
    // A copy: listeners added during the round join the next one.
    auto round = _listeners;
    for (auto& entry : round) {
      if (*entry.live) (*entry.call)(before, after);
    }
  }

  T _value;
  // The listeners are bookkeeping of the watchers, not the value.
  std::shared_ptr<observable_detail::Registry> _registry = std::make_shared<observable_detail::Registry>();
  mutable std::vector<Entry> _listeners;
  std::deque<std::pair<T, T>> _pending;
  mutable std::uint64_t _nextId = 0;
  bool _notifying = false;
};

}  // namespace talpex
