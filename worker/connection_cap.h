#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace talpex {

// How many connections the worker serves at once, in all and per uid, so
// that no local user can take every thread (or the memory they read into)
// from the others. Callable from any thread.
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

  ConnectionCap(std::size_t total, std::size_t perUser) : _total(total), _perUser(perUser) {}

  // A place for a connection of `uid`; nullopt when either cap is reached.
  std::optional<Place> admit(uid_t uid);

 private:
  void _release(uid_t uid);

  const std::size_t _total;
  const std::size_t _perUser;
  std::mutex _lock;
  std::size_t _open = 0;
  std::unordered_map<uid_t, std::size_t> _byUser;
};

}  // namespace talpex
