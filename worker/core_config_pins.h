#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"

namespace talpex::core_config_pins {

// Where the worker, not the request, decides the core's files go.
struct Places {
  std::filesystem::path errorLog;   // log.error
  std::filesystem::path assetDir;   // env["xray.location.asset"]
  // The configuration's own asset folder stands (when it names one): for a
  // core that runs as the caller and reads it with the caller's rights.
  bool callersAssets = false;
};

// A TCP address the core listens on: the host as an IP address ("localhost"
// given as 127.0.0.1).
struct Listen {
  std::string host;
  std::uint16_t port = 0;
};

struct Pinned {
  Json config;
  // The API's address first, then each inbound's that has a port.
  std::vector<Listen> ports;
};

// The configuration the core may run: log path pinned, rule-data path
// pinned unless the caller's stands, the access log off, "tun" inbounds dropped (this worker brings up no adapter).
// Throws Error for a configuration that is no object, an inbound or API
// listener beyond loopback, an inbound port that is not one port (a range
// could not be checked), or no API address to wait for. The tree is taken
// over, not copied: it may be as large as a request.
Pinned apply(Json config, const Places& places);

// "127.0.0.1", "::1", "localhost" and the rest of 127.0.0.0/8.
bool isLoopbackHost(const std::string& host);

}  // namespace talpex::core_config_pins
