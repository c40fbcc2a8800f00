#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_core_config.h"

namespace fake_core {

enum class LineMode { alive, dead, hold, slow };

// How one outbound line treats the next connection, as the test scripts it.
struct LineScript {
  LineMode mode = LineMode::alive;
  int slowMs = 0;
  int failNext = 0;
  std::uint64_t releases = 0;  // bumped by each release of a held line
  int connections = 0;
};

// What a connection gets from its line right now.
struct LineTurn {
  LineMode mode = LineMode::dead;
  int slowMs = 0;
  std::uint64_t releases = 0;
};

struct Observation {
  std::string tag;
  bool alive = false;
  std::int64_t delay = 0;
  std::string error;
};

// A scripted fault of one control method.
struct MethodFault {
  bool stall = false;
  int code = 0;
  std::string message;
};

// Everything the API, the inbounds and the script share, under one lock.
class State {
 public:
  explicit State(Config config);

  const Config& config() const { return _config; }

  // Counters, in registration order; matching by substring.
  void add(const std::string& name, std::int64_t bytes);
  std::vector<std::pair<std::string, std::int64_t>> query(const std::string& pattern, bool reset);
  void addTraffic(const std::string& inbound, const std::string& line, std::int64_t up, std::int64_t down);

  // Lines.
  LineTurn take(const std::string& tag);
  bool releasedSince(const std::string& tag, std::uint64_t releases);
  std::string route(const std::string& inboundTag);
  void script(const std::string& tag, LineMode mode, int slowMs);
  void failNext(const std::string& tag, int count);
  void release(const std::string& tag);

  // Inbound connections.
  void opened(const std::string& inbound);
  void closed(const std::string& inbound);

  // Control API.
  void called(const std::string& method);
  std::optional<MethodFault> fault(const std::string& method);
  void setFault(const std::string& method, std::optional<MethodFault> fault);
  std::vector<Observation> view();
  void observe(std::vector<Observation> view);
  std::vector<std::string> principleTargets();
  std::string overrideTarget();
  void setOverride(std::string target);

  nlohmann::json report();

 private:
  std::vector<std::string> _principleTargetsLocked() const;

  std::mutex _mutex;
  Config _config;
  std::vector<std::pair<std::string, std::int64_t>> _counters;
  std::map<std::string, std::size_t> _counterIndex;
  std::map<std::string, LineScript> _lines;
  std::map<std::string, int> _connections;
  std::map<std::string, int> _open;
  std::map<std::string, int> _calls;
  std::map<std::string, MethodFault> _faults;
  std::vector<Observation> _view;
  std::string _override;
};

}  // namespace fake_core
