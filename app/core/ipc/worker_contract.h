#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

// What the client, the service host and the stand-in worker agree on about
// the tunnel worker's socket: where it is, the frame, the commands, the reply
// keys and how long each caller waits.
namespace talpex::worker_contract {

// The worker's Unix stream socket: this name in the platform's worker run
// folder (platform::folders().workerRun(): /run/talpex, or $TALPEX_RUN_DIR),
// the same for the client, svc_host and the worker. Components take the
// path as an argument.
inline constexpr std::string_view socketName = "TalpexService";

// The systemd unit and program names.
inline constexpr std::string_view serviceName = "TalpexService";
inline constexpr std::string_view unitName = "TalpexService.service";
// It listens at the worker's socket and starts the service at a connection.
inline constexpr std::string_view socketUnitName = "TalpexService.socket";
inline constexpr std::string_view hostProgram = "svc_host";
inline constexpr std::string_view workerProgram = "TalpexService";

// Frame: u32 little-endian byte count, then that many bytes of UTF-8 JSON.
// A reply counts from 1 to 16 MiB inclusive; anything else is a closed pipe.
inline constexpr std::uint32_t maxFrameBytes = 16u * 1024u * 1024u;

// Commands: {"cmd": <command>}; start also carries "config" as an object.
inline constexpr std::string_view cmdKey = "cmd";
inline constexpr std::string_view configKey = "config";
inline constexpr std::string_view startCmd = "start";
inline constexpr std::string_view stopCmd = "stop";
inline constexpr std::string_view statusCmd = "status";

// Reply keys the client reads; any other key is ignored.
inline constexpr std::string_view errorKey = "error";
inline constexpr std::string_view modeKey = "mode";
inline constexpr std::string_view fallbackReasonKey = "fallback_reason";
inline constexpr std::string_view runningKey = "running";
inline constexpr std::string_view systemProxyMode = "system-proxy";

// The error of a start refused, or of a running core stopped, because
// another program listens at one of the core's ports: the address and port
// between these two ("port 127.0.0.1:39302 is held by another program",
// "port [::1]:39302 ..."). The desktop program tells it in its own words.
inline constexpr std::string_view portHeldStart = "port ";
inline constexpr std::string_view portHeldEnd = " is held by another program";

// Limits on opening the socket, per caller.
inline constexpr std::chrono::milliseconds startOpenLimit{90'000};
inline constexpr std::chrono::milliseconds stopOpenLimit{15'000};
inline constexpr std::chrono::milliseconds forcedExitStopOpenLimit{1'500};
inline constexpr std::chrono::milliseconds statusOpenLimit{3'000};

// Limits on writing the request and reading the reply, per caller, so that a
// silent worker cannot hang a start, a stop, a status query or the exit.
inline constexpr std::chrono::milliseconds startReplyLimit{120'000};
inline constexpr std::chrono::milliseconds stopReplyLimit{15'000};
inline constexpr std::chrono::milliseconds forcedExitStopReplyLimit{3'000};
inline constexpr std::chrono::milliseconds statusReplyLimit{5'000};

}  // namespace talpex::worker_contract
