/*
 * Turns each script call into one JSON object, sent as a line over a new Unix socket connection,
 * and reads one line back. The calls all go through send(), which throws unless the reply carries
 * a true "ok". The counting queries fetch a whole state and pick one number out of it.
 */
#include "testing/fake_core_script_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace talpex::testkit {
namespace {

const char* lineName(FakeCoreScriptClient::Line mode) {
  switch (mode) {
    case FakeCoreScriptClient::Line::alive: return "alive";
    case FakeCoreScriptClient::Line::dead: return "dead";
    case FakeCoreScriptClient::Line::hold: return "hold";
    case FakeCoreScriptClient::Line::slow: return "slow";
  }
  // Reached only by a value outside the four named modes.
  return "alive";
}

// One command over a fresh connection; blocking, with a 5 s limit.
std::string scriptCall(const std::string& path, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("fake core script: socket failed");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The struct is zeroed and the copy leaves out the last byte, so the path stays null-terminated;
  // on Linux that leaves room for 107 bytes.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  // The limit holds for each recv on its own, so a reply that comes in pieces starts it anew with
  // each piece.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    throw std::runtime_error("fake core script: cannot connect to " + path);
  }
  const std::string out = line + "\n";
  // MSG_NOSIGNAL makes a send to a closed peer fail with an error; without it, SIGPIPE would by
  // default end the test process.
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    ::close(fd);
    throw std::runtime_error("fake core script: send failed");
  }
  std::string reply;
  char buf[4096];
  // A stream socket may deliver the reply in pieces, so they are gathered until a newline shows
  // up. A closed connection (0) and an error or timeout (-1) both end the call without an answer.
  while (reply.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("fake core script: no answer");
    }
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply.substr(0, reply.find('\n'));
}

}  // namespace

Json FakeCoreScriptClient::send(const Json& command) {
  Json reply = json_read::parse(scriptCall(_socketPath, command.dump()));
  // A reply that lacks "ok" counts as failed, just like one where it is false.
  if (!reply.value("ok", false)) {
    throw std::runtime_error("fake core script: " + reply.value("error", std::string("failed")));
  }
  reply.erase("ok");
  return reply;
}

void FakeCoreScriptClient::setLine(const std::string& tag, Line mode, int slowMs) {
  send(Json{{"op", "line"}, {"tag", tag}, {"mode", lineName(mode)}, {"ms", slowMs}});
}
void FakeCoreScriptClient::failNext(const std::string& tag, int count) {
  send(Json{{"op", "failNext"}, {"tag", tag}, {"count", count}});
}
void FakeCoreScriptClient::release(const std::string& tag) { send(Json{{"op", "release"}, {"tag", tag}}); }

void FakeCoreScriptClient::observe(const std::vector<Observation>& view) {
  // Starting from an explicit array sends an empty view as [], where a default Json would go out
  // as null.
  Json list = Json::array();
  for (const auto& o : view) {
    list.push_back(Json{{"tag", o.tag}, {"alive", o.alive}, {"delay", o.delay}, {"error", o.error}});
  }
  send(Json{{"op", "observe"}, {"view", list}});
}

void FakeCoreScriptClient::failMethod(const std::string& method, int code, const std::string& message) {
  send(Json{{"op", "fault"}, {"method", method}, {"code", code}, {"message", message}});
}
void FakeCoreScriptClient::stallMethod(const std::string& method) {
  // Shares the "fault" command with failMethod(), with "stall" in place of a code and message.
  send(Json{{"op", "fault"}, {"method", method}, {"stall", true}});
}
void FakeCoreScriptClient::clearMethod(const std::string& method) {
  send(Json{{"op", "clearFault"}, {"method", method}});
}

void FakeCoreScriptClient::addCounters(const std::string& prefix, int count, int padding, std::int64_t value) {
  send(Json{{"op", "addCounters"}, {"prefix", prefix}, {"count", count}, {"padding", padding}, {"value", value}});
}

Json FakeCoreScriptClient::state() { return send(Json{{"op", "state"}}); }
std::string FakeCoreScriptClient::overrideTarget() { return state().value("override", std::string()); }

namespace {
// A name the core does not list counts as 0, but the group itself must be in the state: at()
// throws when it is missing.
int countIn(const Json& state, const char* group, const std::string& key) {
  const Json& g = state.at(group);
  return g.contains(key) ? g.at(key).get<int>() : 0;
}
}  // namespace

// Each of these queries is a round trip of its own, so two counts read in a row may come from
// different moments. Take both from one state() when they must agree.
int FakeCoreScriptClient::calls(const std::string& method) { return countIn(state(), "calls", method); }
int FakeCoreScriptClient::connections(const std::string& tag) { return countIn(state(), "connections", tag); }
int FakeCoreScriptClient::openConnections(const std::string& tag) { return countIn(state(), "open", tag); }
int FakeCoreScriptClient::lineConnections(const std::string& tag) { return countIn(state(), "lines", tag); }

}  // namespace talpex::testkit
