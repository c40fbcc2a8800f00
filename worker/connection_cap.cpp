#include "worker/connection_cap.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <utility>

namespace talpex {

ConnectionCap::Place::Place(Place&& other) noexcept
    : _cap(std::exchange(other._cap, nullptr)), _id(other._id) {}

ConnectionCap::Place& ConnectionCap::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (_cap) _cap->_release(_id);
    _cap = std::exchange(other._cap, nullptr);
    _id = other._id;
  }
  return *this;
}

ConnectionCap::Place::~Place() {
  if (_cap) _cap->_release(_id);
}

bool ConnectionCap::Place::readDone() {
  if (!_cap) return false;
  std::lock_guard guard(_cap->_lock);
  Held& held = _cap->_held.at(_id);
  held.reading.reset();
  return !held.cut;
}

std::optional<ConnectionCap::Place> ConnectionCap::admit(uid_t uid, int connection) {
  // The cap's own descriptor: it can cut the socket while the connection's
  // thread reads, and never touches a number that thread closed.
  UniqueFd reading(::fcntl(connection, F_DUPFD_CLOEXEC, 0));
  if (!reading.valid()) return std::nullopt;
  std::lock_guard guard(_lock);
  const auto known = _byUser.find(uid);
  const std::size_t mine = known == _byUser.end() ? 0 : known->second;
  if (uid == 0) {
    if (mine >= _rootsOwn) return std::nullopt;
  } else {
    if (mine >= _perUser) return std::nullopt;
    if (_open >= _total && (_open >= _total + _perUser || !_cutFor(uid))) return std::nullopt;
    ++_open;
  }
  ++_byUser[uid];
  const std::uint64_t id = _nextId++;
  _held.emplace(id, Held{.uid = uid, .reading = std::move(reading), .cut = false});
  return Place(this, id);
}

bool ConnectionCap::_cutFor(uid_t uid) {
  std::unordered_map<uid_t, std::size_t> kept;
  for (const auto& [id, held] : _held) {
    if (held.uid != 0 && !held.cut) ++kept[held.uid];
  }
  const std::size_t floor = kept[uid] + 2;
  Held* victim = nullptr;
  for (auto& [id, held] : _held) {
    if (held.uid == 0 || held.uid == uid || !held.reading.valid()) continue;
    const std::size_t count = kept[held.uid];
    // The oldest read of the uid holding the most (the first met on a tie).
    if (count >= floor && (!victim || count > kept[victim->uid])) victim = &held;
  }
  if (!victim) return false;
  // Its thread's read ends at once and gives the place back.
  ::shutdown(victim->reading.get(), SHUT_RDWR);
  victim->reading.reset();
  victim->cut = true;
  return true;
}

void ConnectionCap::_release(std::uint64_t id) {
  std::lock_guard guard(_lock);
  const auto held = _held.find(id);
  const uid_t uid = held->second.uid;
  _held.erase(held);
  if (uid != 0) --_open;
  if (--_byUser[uid] == 0) _byUser.erase(uid);
}

}  // namespace talpex
