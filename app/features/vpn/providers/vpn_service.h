#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/ipc/worker_contract.h"
#include "app/core/ipc/windows_service_manager.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/turn_queue.h"
#include "app/core/utils/win_adapter_probe.h"
#include "app/core/utils/windows_system_proxy.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/data/vpn_node.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// The bridge to the privileged tunnel worker: one pipe command per start,
// stop and status query, with the desktop proxy kept in step with the
// worker's mode (the core's mixed proxy while the tunnel runs degraded).
// The commands go out one at a time, in the order they were asked for: each
// waits until the one asked before it has its reply (or failed), so a stop
// and a start never overtake each other. A start overtaken by a later start
// or stop leaves the running and degraded flags and the desktop proxy to
// that later one. Single event loop; no lock.
class VpnService {
 public:
  using Millis = NamedPipeClient::Millis;
  using ConsoleSink = std::function<void(std::string_view)>;

  // Open / reply limits of each command. The reply limits keep a worker that
  // accepts and never answers from hanging a start, a stop or a status query.
  static constexpr Millis kStartOpen = worker_contract::startOpenLimit;
  static constexpr Millis kStartReply = worker_contract::startReplyLimit;
  static constexpr Millis kStopOpen = worker_contract::stopOpenLimit;
  static constexpr Millis kStopReply = worker_contract::stopReplyLimit;
  static constexpr Millis kStatusOpen = worker_contract::statusOpenLimit;
  static constexpr Millis kStatusReply = worker_contract::statusReplyLimit;
  static constexpr std::size_t kOneLineLimit = 400;

  // Every member left empty means the process-wide collaborator.
  struct Collaborators {
    VpnCore* core = nullptr;                                // VpnCores::active()
    std::shared_ptr<const NamedPipeClient> pipe;            // the worker's socket
    std::shared_ptr<const WindowsServiceManager> services;  // direct launch from the program's folder
    std::shared_ptr<WindowsSystemProxy> proxy;              // GSettings, system clock
    std::shared_ptr<const WinAdapterProbe> adapterProbe;    // rtnetlink listing
    NodeTelemetry* telemetry = nullptr;                     // NodeTelemetry::instance()
    Clock* clock = nullptr;                                 // Clock::system(), for the stopwatch
    ConsoleSink console;                                    // standard output
  };

  VpnService();
  explicit VpnService(Collaborators collaborators);

  bool isRunning() const { return _isRunning; }
  // The worker's socket and the desktop proxy this bridge works with (the
  // shell's start-up and exit speak to the same ones).
  const NamedPipeClient& pipe() const { return *_pipe; }
  WindowsSystemProxy& proxy() const { return *_proxy; }
  bool isDegraded() const { return _isDegraded; }

  // Fails with the generation's failure (before any pipe traffic) or with the
  // service's or the pipe's failure, after logging and counting it. Both
  // arguments are read until the task ends: the caller keeps them while it
  // awaits.
  Task<void> startVpn(const VpnNode& node, const std::vector<VpnNode>& nodes);
  // Never fails; both flags are false afterwards.
  Task<void> stopVpn();
  // Never fails; false on any failure. A caller that stops waiting (its
  // cancellation, as a time-out race sends it) gets false, and from then on
  // the query changes neither the desktop proxy nor the running and
  // degraded flags, whatever the worker answers.
  Task<bool> checkStatus();
  Task<void> stopVpnBeforeExit();

  // A failure text for one log line: LF as " | ", cut at 400 UTF-16 units plus "…".
  static std::string oneLine(std::string_view text);

 private:
  // The start's steps in its turn: the worker's service, the start request
  // and its reply applied (`request`: the start's number among the requests).
  Task<void> _runStart(TurnQueue::Turn& turn, const VpnNode& node, Json config, std::uint64_t request);
  Task<Json> _sendStart(const VpnNode& node, Json config);
  Task<void> _sendStop();
  // `current`: no start or stop was asked for after this start.
  Task<void> _applyStartReply(const Json& reply, SteadyTime started, bool current);
  void _onStartFailure(Executor executor, const std::string& text);
  void _probeAdapters(Executor executor, std::string tag);
  NodeTelemetry::Classifier _classifier() const;
  void _console(std::string_view line) const;

  VpnCore& _core;
  std::shared_ptr<const NamedPipeClient> _pipe;
  std::shared_ptr<const WindowsServiceManager> _services;
  std::shared_ptr<WindowsSystemProxy> _proxy;
  std::shared_ptr<const WinAdapterProbe> _adapterProbe;
  NodeTelemetry& _telemetry;
  Clock& _clock;
  ConsoleSink _consoleSink;
  bool _isRunning = false;
  bool _isDegraded = false;
  TurnQueue _commands;                // the worker's commands, one at a time
  std::uint64_t _tunnelRequests = 0;  // starts and stops asked for so far
};

}  // namespace talpex
