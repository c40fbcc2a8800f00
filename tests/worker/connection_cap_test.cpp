#include "worker/connection_cap.h"

#include <poll.h>
#include <sys/socket.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talpex {
namespace connection_cap_test {
namespace {

// Connections of named callers ("a1" of uid 1000, ...), each a socket pair
// whose server end the cap is given.
class Callers {
 public:
  explicit Callers(ConnectionCap& cap) : _cap(cap) {}

  // Whether `name`'s connection of `uid` got a place; it is kept under that name.
  bool take(const std::string& name, uid_t uid) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    Connection c{UniqueFd(ends[0]), UniqueFd(ends[1]), std::nullopt};
    c.place = _cap.admit(uid, c.server.get());
    const bool admitted = c.place.has_value();
    if (admitted) _held.insert_or_assign(name, std::move(c));
    return admitted;
  }

  // Its request read: no longer to be cut.
  bool readDone(const std::string& name) { return _held.at(name).place->readDone(); }
  void leave(const std::string& name) { _held.erase(name); }
  void leaveAll() { _held.clear(); }

  // Whether the caller's end sees its connection closed by the server.
  bool cut(const std::string& name) {
    pollfd p{_held.at(name).client.get(), POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 0) == 1 && ::recv(p.fd, &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  struct Connection {
    UniqueFd client;
    UniqueFd server;
    std::optional<ConnectionCap::Place> place;
  };
  ConnectionCap& _cap;
  std::map<std::string, Connection> _held;
};

// Places whose requests are being acted on are never cut: with every read
// done, the caps hold as they are.
TEST(ConnectionCap, HoldsBothCapsAndGivesPlacesBack) {
  ConnectionCap cap(5, 2, 2);
  Callers callers(cap);
  EXPECT_TRUE(callers.take("a1", 1000));
  EXPECT_TRUE(callers.take("a2", 1000));
  EXPECT_FALSE(callers.take("a3", 1000));  // the user's cap
  EXPECT_TRUE(callers.take("b1", 1001));
  EXPECT_TRUE(callers.take("b2", 1001));
  EXPECT_TRUE(callers.take("c1", 1002));
  for (const char* name : {"a1", "a2", "b1", "b2", "c1"}) EXPECT_TRUE(callers.readDone(name)) << name;
  EXPECT_FALSE(callers.take("d1", 1003));  // the cap in all

  callers.leave("a1");
  EXPECT_TRUE(callers.take("a1", 1000));
  EXPECT_TRUE(callers.readDone("a1"));
  EXPECT_FALSE(callers.take("c2", 1002));
  callers.leaveAll();
  int n = 0;
  for (uid_t uid : {1002u, 1002u, 1003u, 1003u, 1004u}) {
    EXPECT_TRUE(callers.take("x" + std::to_string(n++), uid)) << uid;
  }
}

// However many users fill their places, root's own stay free; and root's
// take none of theirs, nor are cut for them.
TEST(ConnectionCap, RootHasPlacesOfItsOwn) {
  ConnectionCap cap(4, 2, 2);
  Callers callers(cap);
  EXPECT_TRUE(callers.take("r1", 0));
  EXPECT_TRUE(callers.take("r2", 0));
  EXPECT_FALSE(callers.take("r3", 0));  // root's own are all it has
  for (const char* name : {"a1", "a2"}) EXPECT_TRUE(callers.take(name, 1000)) << name;
  for (const char* name : {"b1", "b2"}) EXPECT_TRUE(callers.take(name, 1001)) << name;
  for (const char* name : {"a1", "a2", "b1", "b2"}) EXPECT_TRUE(callers.readDone(name)) << name;
  EXPECT_FALSE(callers.take("c1", 1002));
  callers.leave("r1");
  EXPECT_FALSE(callers.take("c1", 1002));  // and is root's again
  EXPECT_TRUE(callers.take("r1", 0));
  EXPECT_FALSE(callers.cut("r2"));
}

// With every place taken, a newcomer is let in by cutting the oldest
// unfinished read of the uid holding the most, while one holds two more
// than the newcomer; a read that ended, or root's, is never cut.
TEST(ConnectionCap, ANewcomerTakesTheOldestReadOfTheUidHoldingTheMost) {
  ConnectionCap cap(5, 3, 1);
  Callers callers(cap);
  for (const char* name : {"a1", "a2", "a3"}) ASSERT_TRUE(callers.take(name, 1000));
  for (const char* name : {"b1", "b2"}) ASSERT_TRUE(callers.take(name, 1001));
  ASSERT_TRUE(callers.take("r1", 0));
  ASSERT_TRUE(callers.readDone("a3"));

  EXPECT_TRUE(callers.take("c1", 1002));  // a holds 3
  EXPECT_TRUE(callers.cut("a1"));
  EXPECT_FALSE(callers.readDone("a1"));  // dropped, even if its request had come
  EXPECT_FALSE(callers.cut("a2"));
  // a and b hold 2 each now: the older read of the two goes.
  EXPECT_TRUE(callers.take("d1", 1003));
  EXPECT_TRUE(callers.cut("a2"));
  EXPECT_FALSE(callers.cut("b1"));
  EXPECT_TRUE(callers.take("e1", 1004));  // b holds 2
  EXPECT_TRUE(callers.cut("b1"));
  // Once a cut one let go, nobody holds two more than a newcomer: a's one
  // place is acting, b holds one.
  callers.leave("a1");
  EXPECT_FALSE(callers.take("f1", 1005));
  EXPECT_FALSE(callers.take("c2", 1002));
  EXPECT_FALSE(callers.cut("a3"));
  EXPECT_FALSE(callers.cut("b2"));
  EXPECT_FALSE(callers.cut("r1"));
  EXPECT_TRUE(callers.readDone("b2"));
  EXPECT_TRUE(callers.readDone("c1"));
}

// A cut place counts until its connection lets go: the shared places run
// over by at most one user's cap while cut ones wind down.
TEST(ConnectionCap, CutPlacesRunTheCapOverByOneUsersAtMost) {
  ConnectionCap cap(6, 3, 1);
  Callers callers(cap);
  for (const char* name : {"a1", "a2", "a3"}) ASSERT_TRUE(callers.take(name, 1000));
  for (const char* name : {"b1", "b2", "b3"}) ASSERT_TRUE(callers.take(name, 1001));
  EXPECT_TRUE(callers.take("c1", 1002));
  EXPECT_TRUE(callers.take("d1", 1003));
  EXPECT_TRUE(callers.take("e1", 1004));   // 9 held, 3 of them cut
  EXPECT_FALSE(callers.take("f1", 1005));  // though b still holds 2
  callers.leave("a1");                     // a cut one lets go
  EXPECT_TRUE(callers.take("f1", 1005));
  EXPECT_TRUE(callers.cut("b2"));
}

}  // namespace
}  // namespace connection_cap_test
}  // namespace talpex
