#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/platform/virtual_adapters.h"

namespace talpex {

// Writes other products' virtual adapters to the diagnostic log when a
// tunnel start falls back to system-proxy mode ("degraded") or fails
// ("startFailed"). Never fails its caller.
class WinAdapterProbe {
 public:
  using Source = std::function<std::unique_ptr<VirtualAdapters>()>;
  static constexpr Duration kLimit = std::chrono::seconds(10);

  // `source` default: the rtnetlink listing of this namespace.
  explicit WinAdapterProbe(Clock& clock = Clock::system(), Source source = {});

  // Logs "adapterProbe(<tag>): name|kind|state ;; ..." or that there are none.
  Task<void> logThirdPartyAdapters(std::string tag) const;

 private:
  Clock& _clock;
  Source _source;
};

}  // namespace talpex
