#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/core/runtime/unique_fd.h"

namespace talpex {

// How many connections the worker serves at once, in all and per uid, so
// that no local user can take every thread (or the memory they read into)
// from the others; and root's own places beside them, so that no number of
// users can keep root (the logoff stop) out. When the shared places are all
// taken, a uid is still let in while another holds at least two more than
// it: of the uid holding the most, the oldest connection still reading its
// request is cut for it. So users who reconnect at once cannot keep another
// out (one that holds none gets in at once), and a cut never leaves its uid
// with fewer places than the one it let in, so nobody can cut back.
// Callable from any thread.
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

    // The connection's request has been read (or its read failed): from now
    // on it is not cut. False when it was cut first: the request is then
    // dropped unanswered, never acted on.
    bool readDone();

   private:
    friend class ConnectionCap;
    Place(ConnectionCap* cap, std::uint64_t id) : _cap(cap), _id(id) {}
    ConnectionCap* _cap;
    std::uint64_t _id;
  };

  // `total` places shared by every uid but 0, at most `perUser` of them
  // each; uid 0 has `rootsOwn` places of its own and none of theirs. Places
  // being cut may run the shared ones over by at most `perUser` until their
  // connections have let go.
  ConnectionCap(std::size_t total, std::size_t perUser, std::size_t rootsOwn)
      : _total(total), _perUser(perUser), _rootsOwn(rootsOwn) {}

  // A place for `connection` (a stream socket) of `uid`; nullopt when its
  // caps are reached and no read can be cut for it. The cap keeps a
  // descriptor of its own for the socket while the request is read.
  std::optional<Place> admit(uid_t uid, int connection);

 private:
  struct Held {
    uid_t uid = 0;
    UniqueFd reading;  // the socket, while its request is read and not cut
    bool cut = false;
  };

  // Cuts the oldest read of the uid holding the most for `uid`; false when
  // no uid holds two more than it (counting places not cut).
  bool _cutFor(uid_t uid);
  void _release(std::uint64_t id);

  const std::size_t _total;
  const std::size_t _perUser;
  const std::size_t _rootsOwn;
  std::mutex _lock;
  std::size_t _open = 0;  // of the shared places, cut ones included
  std::unordered_map<uid_t, std::size_t> _byUser;
  std::map<std::uint64_t, Held> _held;  // by admission, oldest first
  std::uint64_t _nextId = 0;
};

}  // namespace talpex
