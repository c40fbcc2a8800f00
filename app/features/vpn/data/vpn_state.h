#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/features/vpn/data/vpn_node.h"
#include "app/features/vpn/data/vpn_status.h"

namespace talpex {

// The observable tunnel state; immutable, replaced through copyWith.
class VpnState {
 public:
  // The `error` argument of copyWith: left out it keeps the old error (the
  // sentinel); given, its value replaces it, so std::nullopt clears it.
  class ErrorArg {
   public:
    ErrorArg() = default;
    ErrorArg(std::nullopt_t) : _given(true) {}
    ErrorArg(std::string text) : _given(true), _value(std::move(text)) {}
    ErrorArg(const char* text) : _given(true), _value(std::string(text)) {}
    ErrorArg(std::optional<std::string> value) : _given(true), _value(std::move(value)) {}
    bool given() const { return _given; }
    const std::optional<std::string>& value() const { return _value; }

   private:
    bool _given = false;
    std::optional<std::string> _value;
  };

  // Arguments of copyWith; a missing (nullopt) one keeps the old value.
  struct Changes {
    std::optional<VpnStatus> status{};
    std::optional<VpnNode> currentNode{};
    std::optional<std::vector<VpnNode>> nodes{};
    ErrorArg error{};
    std::optional<std::map<std::string, std::int64_t>> nodeLatencies{};
    std::optional<bool> degraded{};
    std::optional<bool> viaCdn{};
    std::optional<bool> tempAuto{};
  };

  // The initial state.
  static const VpnState& initial();

  VpnState copyWith(Changes changes) const;

  VpnStatus status() const { return _status; }
  const std::optional<VpnNode>& currentNode() const { return _currentNode; }
  const std::vector<VpnNode>& nodes() const { return _nodes; }
  const std::optional<std::string>& error() const { return _error; }
  const std::map<std::string, std::int64_t>& nodeLatencies() const { return _nodeLatencies; }
  bool degraded() const { return _degraded; }
  bool viaCdn() const { return _viaCdn; }
  bool tempAuto() const { return _tempAuto; }

  bool operator==(const VpnState&) const = default;

 private:
  VpnState() = default;

  VpnStatus _status = VpnStatus::disconnected;
  std::optional<VpnNode> _currentNode{};
  std::vector<VpnNode> _nodes{};
  std::optional<std::string> _error{};
  std::map<std::string, std::int64_t> _nodeLatencies{};
  bool _degraded = false;
  bool _viaCdn = false;
  bool _tempAuto = false;
};

}  // namespace talpex
