#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/platform/network_interfaces.h"

namespace talpex {

// Tells a dead network from a dead tunnel line. The quick check looks at the
// machine's interfaces only; the thorough one also tries public resolvers
// directly, first over plain HTTP, then over TLS. Never fails.
class NetReachability {
 public:
  using Lister = std::function<std::vector<InterfaceAddress>()>;
  using Check = std::function<Task<bool>()>;

  static constexpr Duration kCheckLimit = std::chrono::seconds(2);
  static constexpr Duration kWaveCap = std::chrono::seconds(3);

  // What tests replace; defaults() holds the product's values.
  struct Settings {
    std::vector<std::string> firstWave;   // HTTP HEAD on httpPort
    std::vector<std::string> secondWave;  // TLS handshake on tlsPort
    std::uint16_t httpPort = 80;
    std::uint16_t tlsPort = 443;
    Clock* clock = nullptr;  // null: Clock::system()
    Lister lister;           // empty: the platform's interface listing
  };
  static Settings defaults();

  static Task<bool> isOnline(bool thorough);
  // An address outside loopback and link-local IPv4 or a global IPv6 one on an
  // interface other than the app's own; true when the listing fails.
  static Task<bool> hasPhysicalInterface();
  static Task<bool> internetReachable();

  // Tests: the clock must outlive its use; call restoreDefaults() before it goes.
  static void configure(Settings settings);
  static void restoreDefaults();

  static bool isPhysical(const InterfaceAddress& address);

 private:
  friend class NetReachabilityPeer;

  // The first true answers true at once; all false, or the wave cap, false.
  // Checks still running go on and their answers are dropped.
  static Task<bool> _anyOf(std::vector<Check> checks);
  static Task<bool> _httpAnswers(std::string address);
  static Task<bool> _tlsAnswers(std::string address);
  static Settings _current();
};

}  // namespace talpex
