#include "worker/connection_cap.h"

#include <utility>

namespace talpex {

ConnectionCap::Place::Place(Place&& other) noexcept
    : _cap(std::exchange(other._cap, nullptr)), _uid(other._uid) {}

ConnectionCap::Place& ConnectionCap::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (_cap) _cap->_release(_uid);
    _cap = std::exchange(other._cap, nullptr);
    _uid = other._uid;
  }
  return *this;
}

ConnectionCap::Place::~Place() {
  if (_cap) _cap->_release(_uid);
}

std::optional<ConnectionCap::Place> ConnectionCap::admit(uid_t uid) {
  std::lock_guard guard(_lock);
  auto& mine = _byUser[uid];
  const bool root = uid == 0;
  if (root ? mine >= _rootsOwn : _open >= _total || mine >= _perUser) {
    if (mine == 0) _byUser.erase(uid);
    return std::nullopt;
  }
  if (!root) ++_open;
  ++mine;
  return Place(this, uid);
}

void ConnectionCap::_release(uid_t uid) {
  std::lock_guard guard(_lock);
  if (uid != 0) --_open;
  if (--_byUser[uid] == 0) _byUser.erase(uid);
}

}  // namespace talpex
