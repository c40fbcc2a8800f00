/*
 * Lists virtual adapters on a worker and writes the result to the log as a single line, waiting at
 * most kLimit on the given clock. A timeout or a failed listing becomes a log line too.
 */
#include "app/core/utils/win_adapter_probe.h"

#include <fmt/format.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/thread_call.h"
#include "app/core/runtime/timeout.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/platform.h"

namespace talpex {

WinAdapterProbe::WinAdapterProbe(Clock& clock, Source source)
    : _clock(clock),
      _source(source ? std::move(source) : Source([] { return platform::virtualAdapters(); })) {}

Task<void> WinAdapterProbe::logThirdPartyAdapters(std::string tag) const {
  // The job gets its own copy of the source, so it does not depend on this object if it is still
  // running after the timeout.
  Source source = _source;
  auto work = thread_call::run<std::string>([source] {
    std::string lines;
    for (const auto& a : source()->list()) {
      if (!lines.empty()) lines += " ;; ";
      lines += fmt::format("{}|{}|{}", a.name, a.kind, a.operState);
    }
    return lines;
  });
  auto bounded = timeout::within(_clock, kLimit, std::move(work), "adapter probe");
  try {
    std::string lines = co_await std::move(bounded);
    UiLog::log(fmt::format("adapterProbe({}): {}", tag, lines.empty() ? "no third-party virtual adapters" : lines));
  } catch (const std::exception& e) {
    UiLog::log(fmt::format("adapterProbe({}): probe failed: {}", tag, errors::describe(e)));
  }
}

}  // namespace talpex
