// The stand-in worker as the local users of a machine meet it: callers of
// other uids (forked children that drop to them), the core run as theirs.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/ipc/worker_frame.h"
#include "testing/held_connections.h"
#include "tests/worker/stand_in_worker_fixture.h"
#include "worker/stand_in_worker.h"

namespace talpex {
namespace stand_in_worker_users_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace foreign_user = testkit::foreign_user;

class WorkerUsersTest : public ForeignCallersTest {
 protected:
  static bool endsWithin(pid_t pid, std::chrono::seconds limit) {
    return within(limit, [pid] { return !testkit::processAlive(pid); });
  }

  std::string logOf(uid_t uid) const { return (dir / "log" / ("xray-" + std::to_string(uid) + ".log")).string(); }

  // Whether the worker answers `reply` to root's status now.
  bool statusIs(const Json& reply) {
    try {
      return send(kStatus) == reply;
    } catch (const std::exception&) {
      return false;
    }
  }
};

// The fields of /proc/<pid>/stat after the command name, from the state on
// (field 3 of proc(5) is the first).
std::vector<std::string> statFields(pid_t pid) {
  const std::string stat = testkit::readFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> out;
  for (std::string field; fields >> field;) out.push_back(field);
  return out;
}

std::string descriptorOf(pid_t pid, int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
}

// `count` requests of `uid` sent at once, each on a connection of its own;
// the job answers the reply of each, one a line ("" where the connection
// closed without one).
std::unique_ptr<foreign_user::Job> requestsAtOnce(uid_t uid, const std::string& socket, const std::string& frame,
                                                  int count) {
  return std::make_unique<foreign_user::Job>(uid, [=] {
    std::vector<std::string> got(static_cast<std::size_t>(count));
    std::vector<std::thread> senders;
    for (int i = 0; i < count; ++i) {
      senders.emplace_back([&, i] {
        auto connected = unix_socket::connect(socket, 5s);
        if (!connected.fd.valid()) return;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        worker_frame::writeAll(connected.fd.get(), frame, deadline);
        got[static_cast<std::size_t>(i)] = worker_frame::read(connected.fd.get(), deadline).payload;
      });
    }
    for (auto& sender : senders) sender.join();
    std::string lines;
    for (const auto& reply : got) lines += reply + "\n";
    return lines;
  });
}

// `loops` connections of `uid` at once, each announcing a request and
// sending its body a byte a second, and connecting again as soon as the
// worker closes it, until the job goes away.
std::unique_ptr<foreign_user::Job> slowSendersReconnecting(uid_t uid, const std::string& socket, int loops) {
  return std::make_unique<foreign_user::Job>(uid, [=] {
    const std::string count = worker_frame::encode(std::string(64 * 1024, ' ')).substr(0, 4);
    std::vector<std::thread> senders;
    for (int i = 0; i < loops; ++i) {
      senders.emplace_back([&] {
        for (;;) {
          auto connected = unix_socket::connect(socket, 5s);
          const int fd = connected.fd.get();
          if (connected.fd.valid() && ::send(fd, count.data(), count.size(), MSG_NOSIGNAL) > 0) {
            // Until the worker closes it (a cap, the request limit, a cut).
            pollfd closed{fd, POLLIN, 0};
            while (::poll(&closed, 1, 1000) == 0 && ::send(fd, " ", 1, MSG_NOSIGNAL) == 1) {
            }
          }
          // Again soon, sparing the machine a busy loop of refusals.
          std::this_thread::sleep_for(20ms);
        }
      });
    }
    for (auto& sender : senders) sender.join();
    return std::string();
  });
}

TEST_F(WorkerUsersTest, CoreRunsAsTheCallerAndReadsItsConfiguration) {
  startWorker();
  const Json started = sendAs(kUserA, start());
  ASSERT_EQ(started.value("running", false), true) << started.dump();
  const Json r = record();
  EXPECT_EQ(r["uid"], kUserA);
  EXPECT_EQ(r["file_uid"], kUserA);
  EXPECT_EQ(r["file_mode"], 0600);
  // The configuration's folder lets the caller through to the one file, and lists nothing.
  struct stat st {};
  ASSERT_EQ(::stat((run / "worker").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0711u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(sendAs(kUserA, kStatus), Json({{"running", true}, {"mode", "system-proxy"}}));
  EXPECT_EQ(sendAs(kUserA, kStop), Json({{"running", false}}));
}

TEST_F(WorkerUsersTest, ACallersCoreReadsTheCallersRuleData) {
  startWorker();
  Json c = config();
  c["env"]["xray.location.asset"] = "/home/a/.config/talpex/rules";
  ASSERT_EQ(sendAs(kUserA, {{"cmd", "start"}, {"config", c}}).value("running", false), true);
  EXPECT_EQ(record()["config"]["env"]["xray.location.asset"], "/home/a/.config/talpex/rules");
  ASSERT_EQ(send(kStop)["running"], false);
  // Root's core reads the installed rule data only.
  ASSERT_EQ(send({{"cmd", "start"}, {"config", c}})["running"], true);
  EXPECT_EQ(record()["config"]["env"]["xray.location.asset"], installedRules().string());
}

// Whoever may change the core, or a folder above it, would run code as
// every caller (as root for root's start): such a core is refused, to
// root and to users, and never run.
TEST_F(WorkerUsersTest, ACoreOthersMayChangeIsNeverRun) {
  const std::string core = (bin / "xray").string();
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"the core another user's", [&] { ASSERT_EQ(::chown(core.c_str(), kUserA, kUserA), 0); },
       "unsafe file " + core + ": owned by uid 65534"},
      {"its folder writable by its group", [&] { ASSERT_EQ(::chmod(bin.c_str(), 0775), 0); },
       "unsafe folder " + bin.string() + ": writable by group or others"},
      {"a folder above writable by others", [&] { ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); },
       "unsafe folder " + dir.path().string() + ": writable by group or others"},
  };
  startWorker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installCore();
    ASSERT_EQ(::chown(core.c_str(), 0, 0), 0);
    ::chmod(bin.c_str(), 0755);
    ::chmod(dir.path().c_str(), 0711);
    c.plant();
    EXPECT_EQ(sendAs(kUserB, start()), Json({{"error", c.failure}}));
    EXPECT_EQ(failureOf(start()), "Exception: Service error: " + c.failure);
    EXPECT_NE(testkit::readFile(dir / "worker.log").find("TalpexService: " + c.failure + "\n"), std::string::npos)
        << testkit::readFile(dir / "worker.log");
    EXPECT_EQ(corePid(), -1);  // never run
    EXPECT_EQ(send(kStatus), Json({{"running", false}}));
  }
}

// Whoever may change root's rule data would steer a core of root's: rule
// data with anything in it but root's own files is refused to root, and no
// core runs.
TEST_F(WorkerUsersTest, RootsCoreReadsNoRuleDataOthersMayChange) {
  const fs::path sub = rules / "sub";
  const fs::path geosite = rules / "geosite.dat";
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"a folder of root's holding another user's file",
       [&] {
         fs::create_directory(sub);
         ::chmod(sub.c_str(), 0755);
         testkit::writeFile(sub / "geosite.dat", "theirs");
         ASSERT_EQ(::chmod((sub / "geosite.dat").c_str(), 0666), 0);
         ASSERT_EQ(::chown((sub / "geosite.dat").c_str(), kUserA, kUserA), 0);
       },
       "unsafe folder " + sub.string() + ": a sub-folder"},
      {"a link to a file of root's alone",
       [&] {
         fs::remove(geosite);
         fs::create_symlink("/etc/shadow", geosite);
       },
       "unsafe file " + geosite.string() + ": a link"},
      {"a file of another user's", [&] { ASSERT_EQ(::chown(geosite.c_str(), kUserA, kUserA), 0); },
       "unsafe file " + geosite.string() + ": owned by uid 65534"},
  };
  startWorker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installRules();
    c.plant();
    EXPECT_EQ(failureOf(start()), "Exception: Service error: " + c.failure);
    EXPECT_NE(testkit::readFile(dir / "worker.log").find("TalpexService: " + c.failure + "\n"), std::string::npos)
        << testkit::readFile(dir / "worker.log");
    EXPECT_EQ(corePid(), -1);  // never run
    EXPECT_EQ(send(kStatus), Json({{"running", false}}));
  }
  // As installed, root's core runs on it.
  installRules();
  EXPECT_EQ(send(start()).value("running", false), true);
  EXPECT_EQ(record()["config"]["env"]["xray.location.asset"], rules.string());
}

TEST_F(WorkerUsersTest, AnotherUserCannotStopOrReplaceTheTunnel) {
  startWorker();
  ASSERT_EQ(sendAs(kUserA, start()).value("running", false), true);
  const pid_t core = corePid();
  const Json refused = {{"error", "tunnel belongs to another user"}};
  EXPECT_EQ(sendAs(kUserB, kStop), refused);
  EXPECT_EQ(sendAs(kUserB, start()), refused);
  EXPECT_EQ(sendAs(kUserB, kStatus), Json({{"running", true}, {"mode", "system-proxy"}}));
  // A's core still runs and still holds its port.
  EXPECT_TRUE(testkit::processAlive(core));
  EXPECT_EQ(corePid(), core);
  EXPECT_EQ(record()["uid"], kUserA);
  EXPECT_TRUE(testkit::waitUntilListening("127.0.0.1", apiPort));
  // Root (the logoff stop) may, and afterwards so may B.
  EXPECT_EQ(send(kStop), Json({{"running", false}}));
  EXPECT_TRUE(endsWithin(core, 10s));
  EXPECT_EQ(sendAs(kUserB, start()).value("running", false), true);
  EXPECT_EQ(record()["uid"], kUserB);
}

TEST_F(WorkerUsersTest, ManyIdleConnectionsOfOneUserLeaveTheWorkerToTheOthers) {
  startWorker();
  testkit::HeldConnections idle(kUserA, (run / "TalpexService").string(), 400, "", 4);
  EXPECT_EQ(idle.closed(), 396);  // the ones over the user's 4, closed at once
  EXPECT_LE(workerStatus("Threads"), 40);
  EXPECT_EQ(sendAs(kUserB, kStatus), Json({{"running", false}}));
  EXPECT_EQ(send(kStatus), Json({{"running", false}}));
  EXPECT_TRUE(worker->running());
}

// A connection whose thread cannot be made is closed; the worker serves on.
// The worker runs as a uid of its own, allowed one thread beyond its four
// (every thread counts against the user's process limit); the uid comes from
// the test's pid, so that no other process of it shares the count.
TEST_F(WorkerUsersTest, AConnectionWithoutAThreadIsClosedAndTheWorkerServesOn) {
  const uid_t own = 40000 + static_cast<uid_t>(::getpid()) % 20000;
  ASSERT_EQ(::chown(run.c_str(), own, own), 0);
  const std::string id = std::to_string(own);
  startWorker({"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "prlimit", "--nproc=5", "--"});
  ASSERT_TRUE(within(20s, [&] { return workerStatus("Threads") == 4; })) << testkit::readFile(dir / "worker.log");
  auto idle = std::make_unique<testkit::HeldConnections>(kUserA, (run / "TalpexService").string(), 1, "", 1);
  ASSERT_TRUE(within(10s, [&] { return workerStatus("Threads") == 5; }));  // it took the last thread
  EXPECT_THROW(sendAs(kUserB, kStatus), std::runtime_error);               // closed without a reply
  EXPECT_TRUE(worker->running());
  idle.reset();
  EXPECT_TRUE(within(10s, [&] {
    try {
      return sendAs(kUserB, kStatus) == Json({{"running", false}});
    } catch (const std::exception&) {
      return false;
    }
  }));
  EXPECT_TRUE(worker->running());
}

TEST_F(WorkerUsersTest, SilentConnectionsAnnouncingTheLimitCostTheWorkerLittle) {
  startWorker();
  // AddressSanitizer's shadow memory alone takes the worker past the bound, so
  // that build bounds what the connections add to the idle worker.
#ifdef TALPEX_SANITIZED_BUILD
  const auto idleResident = workerStatus("VmRSS");
#else
  const decltype(workerStatus("VmRSS")) idleResident = 0;
#endif
  // 40 connections of 10 users, each announcing the 4 MiB a request may
  // hold and sending one byte of it (a count above that is closed at once).
  const std::string announce = worker_frame::encode(std::string(StandInWorker::kMaxRequestBytes, ' ')).substr(0, 4) + "{";
  std::vector<std::unique_ptr<testkit::HeldConnections>> users;
  for (uid_t uid = kUserA - 9; uid <= kUserA; ++uid) {
    users.push_back(std::make_unique<testkit::HeldConnections>(uid, (run / "TalpexService").string(), 4, announce, 4));
  }
  EXPECT_LT(workerStatus("VmRSS") - idleResident, 64 * 1024);
  EXPECT_TRUE(worker->running());
  // Every place of the users is taken now (32 in all): one more user is
  // answered all the same, a read of theirs cut for it, and root's status
  // and stop (the logoff stop) have places of their own.
  const uid_t newcomer = kUserA - 10;
  EXPECT_EQ(sendAs(newcomer, kStatus), Json({{"running", false}}));
  EXPECT_EQ(send(kStatus), Json({{"running", false}}));
  EXPECT_EQ(send(kStop), Json({{"running", false}}));
  EXPECT_TRUE(worker->running());
}

// Eight users who connect again as soon as a connection of theirs is closed
// keep every shared place, each connection sending its request a byte a
// second: a ninth user's request is answered all the same, each within 5 s,
// and so is root's.
TEST_F(WorkerUsersTest, EveryUserGetsATurnWhileEightKeepEveryPlace) {
  startWorker();
  const std::string socket = (run / "TalpexService").string();
  std::vector<std::unique_ptr<foreign_user::Job>> users;
  for (uid_t i = 0; i < 8; ++i) users.push_back(slowSendersReconnecting(kUserA - i, socket, 6));
  // The worker's three threads and one per connection it serves.
  ASSERT_TRUE(within(20s, [&] { return workerStatus("Threads") >= 3 + 32; })) << workerStatus("Threads");
  const std::string answered = foreign_user::run(kUserA - 8, [&] {
    int count = 0;
    for (int i = 0; i < 10; ++i) {
      auto connected = unix_socket::connect(socket, 5s);
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      worker_frame::writeAll(connected.fd.get(), worker_frame::encode(kStatus.dump()), deadline);
      if (worker_frame::read(connected.fd.get(), deadline).payload == R"({"running":false})") ++count;
    }
    return std::to_string(count);
  });
  EXPECT_GE(std::stoi(answered), 8) << answered << " of 10 answered";
  EXPECT_EQ(send(kStatus), Json({{"running", false}}));
  EXPECT_TRUE(worker->running());
}

// A connection that sends no count gives its place back within the count's
// few seconds; one whose count came has the whole request limit for the rest.
TEST_F(WorkerUsersTest, AConnectionThatSendsNothingGivesItsPlaceBackSoon) {
  startWorker();
  const std::string socket = (run / "TalpexService").string();
  const std::string frame = worker_frame::encode(kStatus.dump());
  auto slow = unix_socket::connect(socket, 5s);
  ASSERT_TRUE(slow.fd.valid());
  const std::size_t sent = 4 + 3;  // the count and the first bytes
  ASSERT_EQ(::send(slow.fd.get(), frame.data(), sent, MSG_NOSIGNAL), static_cast<ssize_t>(sent));
  {
    // The child waits up to 15 s for them to close: within the count's limit
    // they all are, within the request's 30 s none would be.
    testkit::HeldConnections silent(kUserA, socket, 4, "", 0);
    EXPECT_EQ(silent.closed(), 4);
  }
  // Root's began before them and is still served.
  const auto deadline = Clock::now() + 20s;
  ASSERT_EQ(worker_frame::writeAll(slow.fd.get(), std::string_view(frame).substr(sent), deadline).status,
            worker_frame::Status::ok);
  const auto reply = worker_frame::read(slow.fd.get(), deadline);
  ASSERT_EQ(reply.io.status, worker_frame::Status::ok);
  EXPECT_EQ(json_read::parse(reply.payload), Json({{"running", false}}));
}

TEST_F(WorkerUsersTest, AnUnsafeRunFolderIsRefused) {
  const fs::path elsewhere = dir / "elsewhere";
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string logLine;
  };
  const std::vector<Case> cases = {
      {"run folder of another user", [&] { ASSERT_EQ(::chown(run.c_str(), kUserA, kUserA), 0); },
       "owned by uid 65534"},
      {"run folder writable by others", [&] { ASSERT_EQ(::chmod(run.c_str(), 0777), 0); },
       "writable by group or others"},
      {"link in place of the worker folder", [&] { fs::create_directory_symlink(elsewhere, run / "worker"); },
       (run / "worker").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run);
    fs::remove_all(elsewhere);
    fs::create_directories(run);
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    testkit::writeFile(elsewhere / "keep", "x");
    fs::remove(dir / "worker.log");
    c.plant();
    startWorker();
    EXPECT_TRUE(endsWithin(worker->pid(), 20s));
    EXPECT_FALSE(fs::exists(run / "TalpexService"));
    const std::string log = testkit::readFile(dir / "worker.log");
    EXPECT_NE(log.find("unsafe folder"), std::string::npos) << log;
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    // Nothing was done to the folder the link leads to.
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
    EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms(0755));
    worker.reset();
  }
}

TEST_F(WorkerUsersTest, TheCoresLogIsNotHandedToTheNextUser) {
  startWorker();
  ASSERT_EQ(sendAs(kUserA, start()).value("running", false), true);
  ASSERT_EQ(sendAs(kUserA, kStop)["running"], false);
  ASSERT_NE(testkit::readFile(logOf(kUserA)).find("fake core started uid=65534"), std::string::npos);
  ASSERT_EQ(sendAs(kUserB, start()).value("running", false), true);
  EXPECT_EQ(record()["config"]["log"]["error"], logOf(kUserB));
  // Whatever B can read in the log folder holds no line of A's.
  const std::string seenByB = foreign_user::run(kUserB, [&] {
    std::string seen;
    for (const auto& entry : fs::directory_iterator(dir / "log")) seen += testkit::readFile(entry.path());
    return seen;
  });
  EXPECT_NE(seenByB.find("fake core started uid=65533"), std::string::npos);
  EXPECT_EQ(seenByB.find("uid=65534"), std::string::npos) << seenByB;
  struct stat st {};
  ASSERT_EQ(::stat(logOf(kUserB).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUserB);
  // The user's alone, whatever group the users share.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Root creates each user's log in the log folder: one that another user owns
// or may write in would let them put a link in the log's place first.
TEST_F(WorkerUsersTest, AnUnsafeLogFolderIsRefused) {
  const fs::path log = dir / "log";
  const fs::path elsewhere = dir / "elsewhere";
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"log folder of another user", [&] { ASSERT_EQ(::chown(log.c_str(), kUserB, kUserB), 0); }, "owned by uid 65533"},
      {"log folder writable by others", [&] { ASSERT_EQ(::chmod(log.c_str(), 0777), 0); }, "writable by group or others"},
      {"link in place of the log folder",
       [&] {
         fs::remove(log);
         fs::create_directory_symlink(elsewhere, log);
       },
       "a link in place of a folder"},
  };
  startWorker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log);
    fs::remove_all(elsewhere);
    fs::create_directory(log, dir.path());
    fs::create_directory(elsewhere);
    ::chmod(log.c_str(), 0755);
    ::chmod(elsewhere.c_str(), 0777);
    c.plant();
    const std::string line = "unsafe folder " + log.string() + ": " + c.reason;
    EXPECT_EQ(sendAs(kUserA, start()), Json({{"error", line}}));
    EXPECT_NE(testkit::readFile(dir / "worker.log").find("TalpexService: " + line + "\n"), std::string::npos)
        << testkit::readFile(dir / "worker.log");
    // Nothing was made there, and no core runs.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(logOf(kUserA)));
    EXPECT_EQ(corePid(), -1);
    EXPECT_EQ(sendAs(kUserA, kStatus), Json({{"running", false}}));
  }
}

// Root started the service host by hand, from its terminal: the terminal,
// and every other descriptor of root's, stays with root. A user's core has
// a session of its own without a terminal (so no TIOCSTI into root's
// shell), reads nothing and writes to its own log.
TEST_F(WorkerUsersTest, ACoreHasNoShareInTheTerminalTheServiceWasStartedFrom) {
  fs::copy_file(TALPEX_SVC_HOST_PROGRAM, bin / "svc_host");
  const std::string terminal = std::string(TALPEX_SOURCE_DIR) + "/tests/worker/data/on_a_terminal.py";
  testkit::ChildProcess host({terminal, (bin / "svc_host").string()}, dir.file("host.out"));
  ASSERT_TRUE(within(20s, [&] { return statusIs({{"running", false}}); })) << testkit::readFile(dir / "host.out");
  const Json started = sendAs(kUserA, start());
  ASSERT_EQ(started.value("running", false), true) << started.dump();
  const pid_t core = corePid();
  ASSERT_GT(core, 0);

  const auto stat = statFields(core);
  ASSERT_GE(stat.size(), 5u);
  EXPECT_EQ(stat[3], std::to_string(core)) << "the core's session";
  EXPECT_EQ(stat[4], "0") << "the core's controlling terminal";
  EXPECT_EQ(descriptorOf(core, 0), "/dev/null");
  EXPECT_EQ(descriptorOf(core, 1), logOf(kUserA));
  EXPECT_EQ(descriptorOf(core, 2), logOf(kUserA));
  EXPECT_EQ(record()["inherited_fds"], Json::array());
  host.stop(10s);
  EXPECT_TRUE(endsWithin(core, 10s));
}

// Every place taken at once by the largest request the worker accepts, in
// the shape that costs most to hold parsed (as many 16-byte texts, each
// just too long to sit inside its string, as fit): the worker stays small,
// answers each, and tells the truth afterwards.
TEST_F(WorkerUsersTest, ThirtyTwoOfTheLargestRequestsCostTheWorkerABoundedAmount) {
  startWorker();
  // AddressSanitizer's shadow, redzones and quarantine of freed memory
  // multiply what the worker holds, and its unoptimised parse takes seconds
  // a request: that build sends one request of each of two users and bounds
  // what they add to the idle worker.
#ifdef TALPEX_SANITIZED_BUILD
  const long idleResident = workerStatus("VmRSS");
  constexpr uid_t kUsers = 2;
  constexpr int kPerUser = 1;
#else
  constexpr long idleResident = 0;
  constexpr uid_t kUsers = 8;
  constexpr int kPerUser = 4;
#endif
  constexpr long kBoundKb = 256 * 1024;
  // A start whose configuration carries "padding":[...] up to the byte cap.
  Json request = start();
  request["config"]["padding"] = Json::array();
  std::string payload = request.dump();
  const std::string text = "\"" + std::string(16, 'x') + "\"";
  const std::size_t count = (StandInWorker::kMaxRequestBytes - payload.size() + 1) / (text.size() + 1);
  std::string texts = text;
  for (std::size_t i = 1; i < count; ++i) texts += "," + text;
  payload.insert(payload.rfind("[]") + 1, texts);
  payload.insert(payload.size() - 2, StandInWorker::kMaxRequestBytes - payload.size(), ' ');
  ASSERT_EQ(payload.size(), StandInWorker::kMaxRequestBytes);
  const std::string frame = worker_frame::encode(payload);

  // Started one after another from this thread (see foreign_user::Job), sending at once.
  std::vector<std::unique_ptr<foreign_user::Job>> users;
  for (uid_t i = 0; i < kUsers; ++i) {
    users.push_back(requestsAtOnce(kUserA - i, (run / "TalpexService").string(), frame, kPerUser));
  }
  std::vector<std::string> replies;
  for (auto& user : users) {
    std::istringstream lines(user->answer());
    for (std::string line; std::getline(lines, line);) replies.push_back(line);
  }
  EXPECT_LT(workerStatus("VmHWM") - idleResident, kBoundKb);
  EXPECT_TRUE(worker->running());
  ASSERT_EQ(replies.size(), kUsers * kPerUser);
  for (const auto& reply : replies) {
    ASSERT_FALSE(reply.empty()) << "a request without a reply";
    const Json answer = json_read::parse(reply);
    EXPECT_TRUE(answer.value("running", false) || answer == Json({{"error", "tunnel belongs to another user"}}))
        << reply.substr(0, 200);
  }
  // A core runs on the whole configuration, written compactly, and the
  // status says so; after a stop, neither.
  const auto written = fs::file_size(run / "worker" / "core-config.json");
  EXPECT_GT(written, texts.size());
  EXPECT_LT(written, texts.size() + 4096);
  EXPECT_TRUE(testkit::waitUntilListening("127.0.0.1", apiPort));
  EXPECT_EQ(send(kStatus), Json({{"running", true}, {"mode", "system-proxy"}}));
  EXPECT_EQ(send(kStop), Json({{"running", false}}));
  EXPECT_EQ(send(kStatus), Json({{"running", false}}));
}

TEST_F(WorkerUsersTest, AKilledWorkerLeavesNoCoreBehind) {
  startWorker();
  ASSERT_EQ(sendAs(kUserA, start()).value("running", false), true);
  const pid_t core = corePid();
  ASSERT_TRUE(testkit::processAlive(core));
  ::kill(worker->pid(), SIGKILL);
  EXPECT_TRUE(endsWithin(core, 10s));
  // A new worker's core binds the port again.
  worker.reset();
  startWorker();
  ASSERT_EQ(sendAs(kUserA, start()).value("running", false), true);
  EXPECT_NE(corePid(), core);
  EXPECT_TRUE(testkit::processAlive(corePid()));
}

}  // namespace
}  // namespace stand_in_worker_users_itest
}  // namespace talpex
