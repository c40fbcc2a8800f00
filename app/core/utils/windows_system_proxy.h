#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/serial_queue.h"
#include "app/core/runtime/thread_call.h"
#include "app/platform/proxy_settings.h"

namespace talpex {

// The client's hold on the user's desktop proxy. In system-proxy mode it
// points the proxy at the core's main mixed inbound, keeping the user's own
// values in a snapshot file first; it puts them back only while the proxy is
// still the client's. The three operations run in order on one serial
// queue, never fail their caller and stop waiting after 5 s.
class WindowsSystemProxy {
 public:
  static constexpr std::string_view kServer = "127.0.0.1:39302";
  static constexpr std::string_view kHost = "127.0.0.1";
  static constexpr int kPort = 39302;
  static constexpr Duration kWait = std::chrono::seconds(5);
  static const std::vector<std::string>& bypassList();

  using SettingsFactory = std::function<std::unique_ptr<ProxySettings>()>;
  using ConsoleSink = std::function<void(std::string_view)>;

  struct Options {
    SettingsFactory settings;                // default: GnomeProxySettings
    std::filesystem::path snapshotFile;      // default: $XDG_CONFIG_HOME/talpex/system-proxy.json
    ConsoleSink console;                     // default: standard output
  };

  WindowsSystemProxy(Clock& clock, Options options);
  explicit WindowsSystemProxy(Clock& clock = Clock::system());

  Task<void> enable();
  Task<void> disableIfOurs();
  Task<bool> isOurs();

  // The client's addresses: the current one and the core's second mixed inbound.
  static bool isOurValue(std::string_view server);

 private:
  struct Shared;

  Task<void> _runOp(std::string name, std::function<std::string(Shared&)> operation);
  static std::string _enableSync(Shared& shared);
  static std::string _disableIfOursSync(Shared& shared);
  static bool _isOursSync(Shared& shared);
  // Hands jobs to the one serial queue of this object.
  thread_call::Launcher _onQueue() const;

  Clock& _clock;
  // Settings factory, snapshot path and console: copied to the queue's jobs.
  std::shared_ptr<Shared> _shared;
  std::shared_ptr<SerialQueue> _queue;
};

}  // namespace talpex
