#pragma once

#include <cstdint>
#include <string_view>

// What the client relies on of the proxy core that the tunnel worker runs:
// its identity, local ports, rule files, log and control API, in one place so
// that the adapter, the control client and the tests agree.
namespace talpex::core_contract {

inline constexpr std::string_view id = "xray";
inline constexpr std::string_view version = "26.11.9";

// Everything local listens on loopback.
inline constexpr std::string_view loopbackHost = "127.0.0.1";
inline constexpr std::uint16_t apiPort = 39303;        // control API (gRPC, cleartext HTTP/2)
inline constexpr std::uint16_t mainMixedPort = 39302;  // system-proxy target
inline constexpr std::uint16_t mixedPort = 2080;       // the API client's re-issue through the tunnel
inline constexpr std::uint16_t probeBasePort = 39310;  // first probe inbound

// Rule data: both files sit in the folder the configuration names under
// this environment entry; the release ships them in the assets folder.
inline constexpr std::string_view assetLocationKey = "xray.location.asset";
inline constexpr std::string_view geositeFile = "geosite.dat";
inline constexpr std::string_view geoipFile = "geoip.dat";
inline constexpr std::string_view ruleAssetFolder = "assets/rules/";
inline constexpr std::string_view rulesFolderName = "rules";
// The core's error log; a fixed path, never taken from the environment.
inline constexpr std::string_view errorLogPath = "/var/log/talpex/xray.log";

// Traffic counters: "inbound>>>" + tag + ">>>traffic>>>" + "uplink" | "downlink".
inline constexpr std::string_view inboundCounterPrefix = "inbound>>>";
inline constexpr std::string_view trafficCounterPart = ">>>traffic>>>";
inline constexpr std::string_view uplinkCounterSuffix = ">>>uplink";
inline constexpr std::string_view downlinkCounterSuffix = ">>>downlink";
// Counters left out of the user's traffic: the probe inbounds and the API's own.
inline constexpr std::string_view probeCounterPrefix = "inbound>>>probe~";
inline constexpr std::string_view apiCounterPrefix = "inbound>>>api";
inline constexpr std::string_view probeInboundPrefix = "probe~";

// The balancer every control call names.
inline constexpr std::string_view balancerTag = "auto";

// Control API method paths (unary gRPC).
inline constexpr std::string_view queryStatsPath = "/xray.app.stats.command.StatsService/QueryStats";
inline constexpr std::string_view outboundStatusPath =
    "/xray.core.app.observatory.command.ObservatoryService/GetOutboundStatus";
inline constexpr std::string_view balancerInfoPath = "/xray.app.router.command.RoutingService/GetBalancerInfo";
inline constexpr std::string_view overrideTargetPath =
    "/xray.app.router.command.RoutingService/OverrideBalancerTarget";

}  // namespace talpex::core_contract
