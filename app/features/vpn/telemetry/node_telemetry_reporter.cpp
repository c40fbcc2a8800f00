/*
 * Drives the telemetry reports: a timer fires, the active outbound tag is asked for, flush drains
 * the counters and posts them, and only then is the timer armed again. Flushes called from outside
 * take the same path without touching the timer. Coroutines hold the reporter through a shared
 * pointer while they run, whereas the waiting timer holds a weak one, so a pending report does not
 * keep the object alive. Failures to get optional details leave those fields out of the report
 * instead of stopping it.
 */
#include "app/features/vpn/telemetry/node_telemetry_reporter.h"

#include <exception>
#include <utility>

#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/timeout.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/vpn_cores.h"
#include "app/features/vpn/core/core_control.h"
#include "build_settings.h"

namespace talpex {

namespace {

NodeTelemetryReporter::PackageInfo buildPackageInfo() { return {build_settings::version, build_settings::buildNumber}; }

// Clears the single-flight flag however the flush ends, cancellation included.
class FlushingScope {
 public:
  explicit FlushingScope(bool& flag) : _flag(flag) { _flag = true; }
  ~FlushingScope() { _flag = false; }
  FlushingScope(const FlushingScope&) = delete;
  FlushingScope& operator=(const FlushingScope&) = delete;

 private:
  // Refers into the reporter, which must therefore outlive the scope.
  bool& _flag;
};

}  // namespace

std::shared_ptr<NodeTelemetryReporter> NodeTelemetryReporter::create(Options options) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, since
  // shared_from_this throws without it.
  return std::shared_ptr<NodeTelemetryReporter>(new NodeTelemetryReporter(std::move(options)));
}

// Empty options are replaced here once, so _core stays the core that was active at construction;
// the default tag source instead looks up the active core at each call. The random source and
// postReport have no replacement.
NodeTelemetryReporter::NodeTelemetryReporter(Options o)
    : _executor(o.executor),
      _clock(o.clock ? *o.clock : Clock::system()),
      _random(std::move(o.random)),
      _console(std::move(o.console)),
      _postReport(std::move(o.postReport)),
      _activeOutboundTag(o.activeOutboundTag ? std::move(o.activeOutboundTag) : ActiveTagSource([] {
        XrayCore& core = VpnCores::active();
        return core_control::fetchActiveOutboundTag(core.control(), core.clock());
      })),
      _telemetry(o.telemetry ? *o.telemetry : NodeTelemetry::instance()),
      _core(o.core ? *o.core : static_cast<const VpnCore&>(VpnCores::active())),
      _settings(o.settings ? *o.settings : SettingsService::instance()),
      _packageInfo(o.packageInfo ? std::move(o.packageInfo) : PackageInfoSource(&buildPackageInfo)) {}

NodeTelemetryReporter::~NodeTelemetryReporter() {
  if (_timer) _timer->cancel();
}

void NodeTelemetryReporter::ensureStarted() {
  // A timer that has fired still counts: its report re-arms it when done.
  if (_timer || _disposed) return;
  // Creating the timer also marks the chain as started.
  _timer = _clock.makeTimer(_executor);
  _schedule();
}

void NodeTelemetryReporter::dispose() {
  _disposed = true;
  // Cancelling cannot recall a completion that is already queued; the changed token makes that one
  // return without reporting.
  ++_timerToken;
  if (_timer) _timer->cancel();
}

// Arms the timer for one report. A draw of 120000 ms gives a wait of 3720 s.
void NodeTelemetryReporter::_schedule() {
  if (_disposed) return;
  const auto extra = std::chrono::milliseconds(_random->nextInt(kMaxExtraDelayMs + 1));
  const std::uint64_t token = ++_timerToken;
  std::weak_ptr<NodeTelemetryReporter> weak = weak_from_this();
  _timer->start(kReportInterval + extra, [weak, token](boost::system::error_code ec) {
    auto self = weak.lock();
    // A completion queued before a cancel or a dispose does nothing.
    if (!self || ec || token != self->_timerToken || self->_disposed) return;
    spawn::start(self->_executor, self->_scheduledReport());
  });
}

// Arms the next report after this one has ended, so the interval counts from the end of the POST
// and scheduled reports cannot overlap. If flush skipped because another was running, the chain
// still goes on.
Task<void> NodeTelemetryReporter::_scheduledReport() {
  auto self = shared_from_this();
  auto fetch = _fetchActiveTag();
  const auto tag = co_await std::move(fetch);
  auto report = flush(std::nullopt, tag);
  co_await std::move(report);
  _schedule();
}

Task<std::optional<std::string>> NodeTelemetryReporter::_fetchActiveTag() {
  // The copy in the coroutine frame keeps the callable alive until the task it returned has
  // finished.
  const auto source = _activeOutboundTag;
  try {
    auto fetch = source();
    co_return co_await std::move(fetch);
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

Task<void> NodeTelemetryReporter::flush(std::optional<std::string> activeTag,
                                        std::optional<std::string> activeOutboundTag) {
  // Another flush in progress: its report goes out, this data waits for the next.
  if (_flushing) co_return;
  // Declared before scope and so destroyed after it: the reporter still exists when the flag is
  // cleared.
  auto self = shared_from_this();
  FlushingScope scope(_flushing);
  try {
    if (!_telemetry.hasData()) co_return;
    // The counters are already reset when the POST begins, so events recorded while it is in
    // flight belong to the next window.
    auto report = _telemetry.snapshotPayloadAndReset(_inputs(activeTag, activeOutboundTag));
    if (!report) co_return;
    // The status is not looked at: an undelivered window is lost.
    auto post = _postReport(std::move(*report));
    co_await std::move(post);
  } catch (const std::exception& e) {
    debug_console::say(_console, std::string("NodeTelemetryReporter: flush error: ") + e.what());
  }
}

Task<void> NodeTelemetryReporter::flushBeforeExit(std::optional<std::string> activeTag) {
  auto self = shared_from_this();
  // This query lies outside the exit limit below and depends on the source ending by itself.
  auto fetch = _fetchActiveTag();
  const auto tag = co_await std::move(fetch);
  // The flush runs on its own: giving up the wait never cuts the POST short
  // in a state the next start could see.
  auto run = SharedTask<void>::start(_executor, flush(std::move(activeTag), tag));
  try {
    auto bounded = timeout::within(_clock, kExitFlushLimit, run.wait(), "node telemetry before exit");
    co_await std::move(bounded);
  } catch (const std::exception&) {
  }
}

NodeTelemetry::SnapshotInputs NodeTelemetryReporter::_inputs(const std::optional<std::string>& activeTag,
                                                             const std::optional<std::string>& activeOutboundTag) {
  NodeTelemetry::SnapshotInputs in;
  in.appVersion = _appVersion();
  // The running core's tag wins over the node id; with neither, the active fields stay out of the
  // report.
  const auto& tag = activeOutboundTag ? activeOutboundTag : activeTag;
  if (tag) {
    const TagIdentity identity = _core.parseOutboundTag(*tag);
    in.activeNodeUuid = identity.nodeUuid;
    in.activeProtocol = identity.protocol;
    // A node id alone says nothing about the address family.
    if (activeOutboundTag) in.activeAddressFamily = identity.addressFamily;
  }
  // Two nested handlers: bypass domains that cannot be read or parsed cost only the entry count,
  // while a failing preference read skips both fields. The count sums the three lists, so 3 exact
  // names, 2 CIDR ranges and 5 suffixes give 10.
  try {
    in.protocolPreference = _settings.protocolPreference();
    try {
      const BypassDomains bypass = ConfigGenerator::parseBypassDomains(_settings.bypassDomains());
      in.bypassEntryCount =
          static_cast<std::int64_t>(bypass.exacts.size() + bypass.ipCidrs.size() + bypass.suffixes.size());
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
  }
  // No security-software probe on this platform: "securitySoftware" stays out.
  in.coreId = _core.id();
  in.coreVersion = _core.version();
  // Captures the core by reference, not the reporter; the snapshot calls it before returning. It
  // makes the outbounds parse by the same rules as the active tag above.
  in.tagParser = [&core = _core](std::string_view t) { return core.parseOutboundTag(t); };
  return in;
}

const std::optional<std::string>& NodeTelemetryReporter::_appVersion() {
  if (_versionFetched) return _appVersionText;
  // Asked once per process, also when asking fails.
  _versionFetched = true;
  try {
    const PackageInfo info = _packageInfo();
    // Version "1.2.0" with build number "7" gives "1.2.0+7"; without a build number it stays
    // "1.2.0".
    _appVersionText = info.buildNumber.empty() ? info.version : info.version + "+" + info.buildNumber;
  } catch (const std::exception&) {
    _appVersionText.reset();
  }
  return _appVersionText;
}

}  // namespace talpex
