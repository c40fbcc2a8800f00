/*
 * Watches and steers a running core over its loopback control API, and times single lines through
 * their probe inbounds. Traffic polling runs as a loop of its own that reads counters and hands
 * rates to a listener until the returned handle is destroyed; the other operations are one-shot
 * calls. API calls use a fresh client built from the core's current port and note whether the core
 * answered, while a call ended on purpose is not noted as a failure. Probes stay out of that
 * record: a line that carries nothing is a result, an unreachable inbound is an error.
 */
#include "app/features/vpn/core/xray_grpc_control.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/api/http/http_client.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/features/vpn/core/core_contract.h"
#include "app/features/vpn/core/loopback_connect.h"

namespace talpex {
namespace {

using namespace std::chrono_literals;
constexpr auto kPollEvery = 1s;
constexpr auto kRetryEvery = 2s;
// Bounds only the reachability touch in probe. It is spent before the probe's own limit starts, so
// a probe can take up to this much longer than its limit.
constexpr auto kProbePortLimit = 1s;

class PollingSubscription final : public TrafficSubscription {
 public:
  PollingSubscription()
      : signal(std::make_shared<asio::cancellation_signal>()), stopped(std::make_shared<bool>(false)) {}
  // Order matters: the flag is set before the signal is emitted, so a loop woken by the
  // cancellation already finds *stopped true and leaves without calling the listener.
  ~PollingSubscription() override {
    *stopped = true;
    signal->emit(asio::cancellation_type::terminal);
  }
  // Shared with the loop, which outlives the handle until it sees the stop.
  std::shared_ptr<asio::cancellation_signal> signal;
  std::shared_ptr<bool> stopped;
};

// Runs until the handle sets *stopped. keepSignal is not read, but holding it in the coroutine
// frame keeps the cancellation signal alive after the handle is gone, since the loop was started
// on that signal's slot. control and clock are plain references and must outlive the loop.
Task<void> pollTraffic(XrayGrpcControl& control, Clock& clock, CoreControl::TrafficListener listener,
                       std::shared_ptr<asio::cancellation_signal> keepSignal, std::shared_ptr<bool> stopped) {
  (void)keepSignal;
  TrafficRateMeter meter(500ms);
  bool failing = false;
  while (!*stopped) {
    std::optional<TrafficStats> item;
    try {
      XrayGrpcClient client = control.grpcClient();
      auto query = client.queryStats();
      const XrayStats stats = co_await std::move(query);
      // The query resets the counters as it reads them, so these sums are the bytes since the
      // previous read, not running totals.
      const auto [up, down] = XrayGrpcControl::sumTraffic(stats);
      item = meter.sample(up, down, clock.steadyNow());
    } catch (...) {
      // The core is down, slow or failing: shown as zero, polled less often.
    }
    // The handle may have gone while the query was awaited, and the catch above also swallows the
    // cancellation. Without this check the listener would be called once more after its
    // subscription ended.
    if (*stopped) co_return;
    // The first failure of a run of them is the news; the rest repeat it.
    if (item) {
      control.noteAnsweredCall();
    } else if (!failing) {
      control.noteFailedCall();
    } else {
      control.noteFailureGoesOn();
    }
    // Set only after the notes above, which need the previous round's state. For the rounds fail,
    // fail, answer, the calls are noteFailedCall, noteFailureGoesOn, noteAnsweredCall.
    failing = !item;
    listener(item.value_or(TrafficStats::zero()));
    co_await clock.sleepFor(item ? kPollEvery : kRetryEvery);
  }
}

}  // namespace

XrayGrpcClient XrayGrpcControl::grpcClient() const {
  return XrayGrpcClient(_core.clock(), std::string(core_contract::loopbackHost),
                        static_cast<std::uint16_t>(_core.apiPort()));
}

std::pair<std::int64_t, std::int64_t> XrayGrpcControl::sumTraffic(const XrayStats& stats) {
  std::int64_t up = 0, down = 0;
  // A name is matched by its prefix first, then by its suffix. With user uplink counters of 100
  // and 50, a downlink of 900 and a probe uplink of 7, the result is {150, 900}.
  for (const auto& [name, value] : stats) {
    if (name.starts_with(core_contract::probeCounterPrefix) ||
        name.starts_with(core_contract::apiCounterPrefix)) {
      continue;
    }
    if (name.ends_with(core_contract::uplinkCounterSuffix)) up += value;
    if (name.ends_with(core_contract::downlinkCounterSuffix)) down += value;
  }
  return {up, down};
}

std::unique_ptr<TrafficSubscription> XrayGrpcControl::traffic(Executor executor, TrafficListener listener) {
  auto subscription = std::make_unique<PollingSubscription>();
  auto loop = pollTraffic(*this, _core.clock(), std::move(listener), subscription->signal, subscription->stopped);
  // The loop is bound to the slot of the signal held by the handle. The caller must keep the
  // returned handle: destroying it is what ends the polling.
  spawn::start(std::move(executor), std::move(loop), subscription->signal->slot());
  return subscription;
}

// Times one GET from before the send until the response is there, connection set-up included.
// Status 200 or 204 gives the milliseconds; another status or a std::exception gives nullopt, so a
// dead line ends the race in probe at once instead of waiting for the watchdog.
Task<std::optional<std::int64_t>> XrayGrpcControl::_check(std::string url, std::shared_ptr<HttpClient> client) {
  Clock& clock = _core.clock();
  const SteadyTime started = clock.steadyNow();
  try {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    auto send = client->send(std::move(request));
    const HttpResponse response = co_await std::move(send);
    if (response.status != 204 && response.status != 200) co_return std::nullopt;
  } catch (const std::exception&) {
    co_return std::nullopt;  // the line did not carry the check
  }
  // The cast truncates, so 0.4 ms becomes 0 and is raised to 1. A successful check is therefore
  // never reported as 0, a value recentDelays treats as no measurement.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - started).count();
  co_return ms == 0 ? 1 : ms;
}

Task<std::optional<std::int64_t>> XrayGrpcControl::probe(std::string tag, Duration limit, std::int64_t connectTimeoutMs,
                                                         std::string url) {
  const auto& ports = _core.probePorts();
  const auto entry = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.first == tag; });
  if (entry == ports.end()) throw StateError("no probe inbound for " + tag);
  const auto port = static_cast<std::uint16_t>(entry->second);
  Clock& clock = _core.clock();
  try {
    // Opens a connection to the probe inbound and drops it at the end of this block. It separates
    // a core that does not listen, a StateError, from a line that does not carry the check, a
    // nullopt.
    auto touch = loopback_connect::open(clock, std::string(core_contract::loopbackHost), port, kProbePortLimit);
    asio::ip::tcp::socket socket = co_await std::move(touch);
  } catch (const SocketError& e) {
    throw StateError("probe inbound 127.0.0.1:" + std::to_string(port) + " unreachable: " + e.text());
  } catch (const TimeoutError& e) {
    throw StateError("probe inbound 127.0.0.1:" + std::to_string(port) + " unreachable: " + e.text());
  }

  HttpClientOptions options;
  options.connectTimeout = std::chrono::milliseconds(connectTimeoutMs);
  options.proxy = HttpProxy{std::string(core_contract::loopbackHost), port, _core.probeUser(), _core.probePassword()};
  // Lets each status through, so that _check is the one place that decides which of them count.
  options.acceptStatus = [](int) { return true; };
  const Executor executor = co_await asio::this_coro::executor;
  auto client = HttpClient::create(executor, _core.probeTls(), options, clock);

  // At the overall limit the check is ended with its connections (the
  // client closed forcibly), and the caller gets the time-out.
  auto watchdog = [&clock, limit, client]() -> Task<void> {
    co_await clock.sleepFor(limit);
    client->close(true);
  };
  using namespace asio::experimental::awaitable_operators;
  auto check = _check(std::move(url), client);
  auto timer = spawn::invoke(watchdog);
  // The first side to finish normally wins and the other is cancelled. Index 0 holds the check's
  // answer, which may itself be nullopt; index 1 means that the watchdog's sleep ran out.
  auto result = co_await (std::move(check) || std::move(timer));
  // When the check wins, the watchdog is cancelled before its own close, so the client is closed
  // here as well.
  client->close(true);
  if (result.index() == 1) {
    throw TimeoutError("probe of " + tag, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
  co_return std::get<0>(std::move(result));
}

Task<std::vector<std::pair<std::string, std::int64_t>>> XrayGrpcControl::recentDelays(std::vector<std::string> tags) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  if (!_core.hasBalancer()) co_return out;
  XrayGrpcClient client = grpcClient();
  // The outcome wrapper returns a failure as a value, so it can be noted before it is thrown on to
  // the caller.
  auto call = awaited::outcome(client.getOutboundStatus());
  auto answer = co_await std::move(call);
  if (answer.failure) {
    _noteFailure(answer.failure);
    std::rethrow_exception(answer.failure);
  }
  noteAnsweredCall();
  const auto& statuses = *answer.value;
  for (const auto& s : statuses) {
    // Keeps only live lines with a measured delay that the caller asked for. The result follows
    // the reply's order, not that of tags, and tags without a usable status are simply absent.
    if (s.alive && s.delay > 0 && std::find(tags.begin(), tags.end(), s.tag) != tags.end()) {
      out.emplace_back(s.tag, s.delay);
    }
  }
  co_return out;
}

// A failure, cancellation included, becomes nullopt here, unlike in recentDelays and
// selectOutbound, which throw it on. A nullopt can also mean that the core answered but no tag is
// known. The timeout argument bounds the loopback touch used without a balancer.
Task<std::optional<std::string>> XrayGrpcControl::activeOutboundTag(Duration timeout) {
  try {
    if (!_core.hasBalancer()) {
      // Proves that the core runs; the one main line is the answer.
      auto touch = loopback_connect::open(_core.clock(), std::string(core_contract::loopbackHost),
                                          static_cast<std::uint16_t>(_core.apiPort()), timeout);
      asio::ip::tcp::socket socket = co_await std::move(touch);
      noteAnsweredCall();
      if (_core.mainTags().empty()) co_return std::nullopt;
      co_return _core.mainTags().front();
    }
    XrayGrpcClient client = grpcClient();
    auto call = client.getBalancerInfo();
    const XrayBalancerInfo info = co_await std::move(call);
    noteAnsweredCall();
    co_return pickActive(info, _core.fallbackTag());
  } catch (...) {
    _noteFailure(std::current_exception());
  }
  co_return std::nullopt;
}

std::optional<std::string> XrayGrpcControl::pickActive(const XrayBalancerInfo& info,
                                                       const std::optional<std::string>& fallbackTag) {
  if (!info.override.empty()) return info.override;
  for (const auto& t : info.principleTargets) {
    if (!t.empty()) return t;
  }
  if (fallbackTag && !fallbackTag->empty()) return fallbackTag;
  return std::nullopt;
}

Task<void> XrayGrpcControl::selectOutbound(std::string selector, std::string tag) {
  (void)selector;
  // With a single line there is nothing to choose, so the call succeeds without reaching the core
  // and notes nothing.
  if (!_core.hasBalancer()) co_return;
  XrayGrpcClient client = grpcClient();
  auto call = awaited::failure(client.overrideBalancerTarget(std::move(tag)));
  const std::exception_ptr failure = co_await std::move(call);
  if (!failure) {
    noteAnsweredCall();
    co_return;
  }
  _noteFailure(failure);
  std::rethrow_exception(failure);
}

void XrayGrpcControl::_noteFailure(const std::exception_ptr& failure) {
  // A call ended on purpose says nothing about the core.
  if (!spawn::isCancellation(failure)) noteFailedCall();
}

}  // namespace talpex
