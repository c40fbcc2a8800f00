#include "testing/fake_core_fixture.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace talpex::testkit {
namespace {

const char* lineName(FakeCoreFixture::Line mode) {
  switch (mode) {
    case FakeCoreFixture::Line::alive: return "alive";
    case FakeCoreFixture::Line::dead: return "dead";
    case FakeCoreFixture::Line::hold: return "hold";
    case FakeCoreFixture::Line::slow: return "slow";
  }
  return "alive";
}

// One command over a fresh connection; blocking, with a 5 s limit.
std::string scriptCall(const std::string& path, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("fake core script: socket failed");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    throw std::runtime_error("fake core script: cannot connect to " + path);
  }
  const std::string out = line + "\n";
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    ::close(fd);
    throw std::runtime_error("fake core script: send failed");
  }
  std::string reply;
  char buf[4096];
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

std::string FakeCoreFixture::program() { return TALPEX_FAKE_CORE_PROGRAM; }

FakeCoreFixture::FakeCoreFixture(std::string config)
    : _config(std::move(config)), _socketPath(_dir.file("script.sock")) {
  writeFile(configPath(), _config);
}

FakeCoreFixture::~FakeCoreFixture() { stop(); }

void FakeCoreFixture::start() {
  stop();
  // The worker runs the core with its own command line only, so the script
  // socket comes through the environment the child inherits.
  ::setenv("TALPEX_FAKE_CORE_SCRIPT", _socketPath.c_str(), 1);
  _process = std::make_unique<ChildProcess>(std::vector<std::string>{program(), "run", "-c", configPath()},
                                            _dir.file("core.log"));
  const Json config = json_read::parse(_config);
  std::optional<unsigned> apiPort;
  if (const Json* api = json_read::optObject(config, "api")) {
    const std::string listen = json_read::optString(*api, "listen").value_or("");
    if (const auto colon = listen.rfind(':'); colon != std::string::npos) apiPort = std::stoul(listen.substr(colon + 1));
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (!_process->running()) throw std::runtime_error("fake core exited: " + output());
    try {
      send(Json{{"op", "state"}});
      if (!apiPort || waitUntilListening("127.0.0.1", *apiPort, 50)) return;
    } catch (const std::runtime_error&) {
    }
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("fake core did not come up: " + output());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void FakeCoreFixture::stop() {
  if (_process) _process->stop();
  _process.reset();
}

bool FakeCoreFixture::running() { return _process && _process->running(); }

Json FakeCoreFixture::send(const Json& command) {
  Json reply = json_read::parse(scriptCall(_socketPath, command.dump()));
  if (!reply.value("ok", false)) {
    throw std::runtime_error("fake core script: " + reply.value("error", std::string("failed")));
  }
  reply.erase("ok");
  return reply;
}

void FakeCoreFixture::setLine(const std::string& tag, Line mode, int slowMs) {
  send(Json{{"op", "line"}, {"tag", tag}, {"mode", lineName(mode)}, {"ms", slowMs}});
}
void FakeCoreFixture::failNext(const std::string& tag, int count) {
  send(Json{{"op", "failNext"}, {"tag", tag}, {"count", count}});
}
void FakeCoreFixture::release(const std::string& tag) { send(Json{{"op", "release"}, {"tag", tag}}); }

void FakeCoreFixture::observe(const std::vector<Observation>& view) {
  Json list = Json::array();
  for (const auto& o : view) {
    list.push_back(Json{{"tag", o.tag}, {"alive", o.alive}, {"delay", o.delay}, {"error", o.error}});
  }
  send(Json{{"op", "observe"}, {"view", list}});
}

void FakeCoreFixture::failMethod(const std::string& method, int code, const std::string& message) {
  send(Json{{"op", "fault"}, {"method", method}, {"code", code}, {"message", message}});
}
void FakeCoreFixture::stallMethod(const std::string& method) {
  send(Json{{"op", "fault"}, {"method", method}, {"stall", true}});
}
void FakeCoreFixture::clearMethod(const std::string& method) {
  send(Json{{"op", "clearFault"}, {"method", method}});
}

void FakeCoreFixture::addCounters(const std::string& prefix, int count, int padding, std::int64_t value) {
  send(Json{{"op", "addCounters"}, {"prefix", prefix}, {"count", count}, {"padding", padding}, {"value", value}});
}

Json FakeCoreFixture::state() { return send(Json{{"op", "state"}}); }
std::string FakeCoreFixture::overrideTarget() { return state().value("override", std::string()); }

namespace {
int countIn(const Json& state, const char* group, const std::string& key) {
  const Json& g = state.at(group);
  return g.contains(key) ? g.at(key).get<int>() : 0;
}
}  // namespace

int FakeCoreFixture::calls(const std::string& method) { return countIn(state(), "calls", method); }
int FakeCoreFixture::connections(const std::string& tag) { return countIn(state(), "connections", tag); }
int FakeCoreFixture::openConnections(const std::string& tag) { return countIn(state(), "open", tag); }
int FakeCoreFixture::lineConnections(const std::string& tag) { return countIn(state(), "lines", tag); }

}  // namespace talpex::testkit
