#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace talpex {

// How many connections the worker serves at once, in all and per uid, so
// that no local user can take every thread (or the memory they read into)
// from the others; and root's own places beside them, so that no number of
// users can keep root (the logoff stop) out. Callable from any thread.
class ConnectionCap {
 public:
  // One admitted connection's place, given back when it goes away.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class ConnectionCap;
    Place(ConnectionCap* cap, uid_t uid) : _cap(cap), _uid(uid) {}
    ConnectionCap* _cap;
    uid_t _uid;
  };

  // `total` places shared by every uid but 0, at most `perUser` of them
  // each; uid 0 has `rootsOwn` places of its own and none of theirs.
  ConnectionCap(std::size_t total, std::size_t perUser, std::size_t rootsOwn)
      : _total(total), _perUser(perUser), _rootsOwn(rootsOwn) {}

  // A place for a connection of `uid`; nullopt when its caps are reached.
  std::optional<Place> admit(uid_t uid);

 private:
  void _release(uid_t uid);

  const std::size_t _total;
  const std::size_t _perUser;
  const std::size_t _rootsOwn;
  std::mutex _lock;
  std::size_t _open = 0;  // of the shared places
  std::unordered_map<uid_t, std::size_t> _byUser;
};

}  // namespace talpex
