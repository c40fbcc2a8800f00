/*
 * Turns probe rounds over the direct lines, and after them the CDN probe, into one verdict. Both
 * entry points pass the rounds of _probeDirect through _settleOn, where an empty optional means
 * the check goes on and a Verdict, even an empty one, ends it. _cdnVerdict is reached only when
 * neither round settled the check. The running flag is read again after waits, since the monitor
 * may stop while a coroutine is suspended.
 */
#include "app/features/vpn/health/fallback_check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

FallbackCheck::FallbackCheck(const WatchedLines& lines, std::shared_ptr<LineProber> prober, CdnStint& cdn,
                             Executor executor)
    : _lines(lines), _prober(std::move(prober)), _cdn(cdn), _executor(std::move(executor)) {}

Task<FallbackCheck::Verdict> FallbackCheck::atStartup(std::string label, std::shared_ptr<void> owner) {
  using namespace asio::experimental::awaitable_operators;
  using RoundTask = SharedTask<std::optional<Round>>;
  // Awaited twice: the first wait may give up after 2 s, the round runs on.
  auto round1 = RoundTask::start(
      _executor, spawn::holding<std::optional<Round>>(owner, _probeDirect(label + ", round 1", true, false)));
  {
    auto wait = round1.wait();
    auto limit = _prober->sleep(kStartupRoundLimit);
    co_await (std::move(wait) || std::move(limit));
  }
  if (!_lines.running) co_return Verdict{};
  // When round 1 ends after 0.8 s with a main line up, the check ends here and round 2 is not
  // started. When it is still running at 2 s, this step is skipped.
  if (round1.done()) {
    auto settle = _settleOn(round1.wait(), true);
    if (auto verdict = co_await std::move(settle)) co_return *verdict;
  }
  auto round2 = RoundTask::start(
      _executor, spawn::holding<std::optional<Round>>(owner, _probeDirect(label + ", round 2", true, true)));
  auto cdn =
      SharedTask<cdn_probe_run::Pick>::start(_executor, spawn::holding<cdn_probe_run::Pick>(owner, _cdn.probeLines()));
  {
    // Round 1 is read before round 2, so a main line that answers late still decides even if round
    // 2 has finished first.
    auto settle = _settleOn(round1.wait(), true);
    if (auto verdict = co_await std::move(settle)) co_return *verdict;
  }
  {
    auto settle = _settleOn(round2.wait(), false);
    if (auto verdict = co_await std::move(settle)) co_return *verdict;
  }
  // Every direct line is down in both rounds: only now may the CDN probe
  // speak for all lines.
  auto pick = _cdnVerdict(cdn.wait());
  co_return co_await std::move(pick);
}

Task<FallbackCheck::Verdict> FallbackCheck::later(std::string label, bool record) {
  for (int n = 1; n <= 2; ++n) {
    if (n == 2) {
      auto pause = _prober->sleep(kRoundPause);
      co_await std::move(pause);
      // A sleep cut short by the prober's stop returns like a full one, so the flag has to be read
      // before the network is asked.
      if (!_lines.running) co_return Verdict{};
      auto network = _prober->pauseForNetwork();
      if (co_await std::move(network)) co_return Verdict{};
    }
    auto settle = _settleOn(_probeDirect(label + ", round " + std::to_string(n), n == 1 && record, true), false);
    if (auto verdict = co_await std::move(settle)) co_return *verdict;
  }
  auto pick = _cdnVerdict(_cdn.probeLines());
  co_return co_await std::move(pick);
}

Task<std::optional<FallbackCheck::Verdict>> FallbackCheck::_settleOn(Task<std::optional<Round>> round,
                                                                     bool mainLinesOnly) {
  const std::optional<Round> result = co_await std::move(round);
  // An empty result says nothing about the lines, so the check ends without a decision instead of
  // counting them as down.
  if (!_lines.running || _cdn.on() || !result) co_return Verdict{};
  for (const auto& [tag, delay] : *result) {
    if (delay && (!mainLinesOnly || _lines.isMain(tag))) co_return Verdict{result, {}};
  }
  co_return std::nullopt;
}

Task<FallbackCheck::Verdict> FallbackCheck::_cdnVerdict(Task<cdn_probe_run::Pick> probe) {
  const cdn_probe_run::Pick pick = co_await std::move(probe);
  if (!_lines.running) co_return Verdict{};
  co_return Verdict{std::nullopt, pick};
}

Task<std::optional<FallbackCheck::Round>> FallbackCheck::_probeDirect(std::string label, bool record, bool withAlt) {
  std::vector<std::string> noted;
  std::vector<std::string> tags;
  // The blacklist state is noted before the probes run, because recording their outcomes can
  // change it.
  auto note = [&](const WatchedLines::Records& records) {
    for (const auto& [tag, health] : records) {
      health->checkExpiry();
      if (health->isBlacklisted()) noted.push_back(tag);
      tags.push_back(tag);
    }
  };
  note(_lines.main);
  if (withAlt) note(_lines.alt);
  // The tags are captured by value, and recordWhen copies this lambda in turn, so the predicate
  // given to the prober does not depend on the local vector.
  auto wasNoted = [noted](const std::string& tag) { return std::find(noted.begin(), noted.end(), tag) != noted.end(); };
  auto recordWhen = [this, record, wasNoted](const std::string& tag) {
    return record && !wasNoted(tag) && _lines.countsWhenProbed(tag);
  };
  auto run = _prober->probeRound(_lines.directRecords(tags), std::move(label), recordWhen);
  std::optional<Round> result = co_await std::move(run);
  if (!result || !_lines.running) co_return result;
  for (const auto& [tag, delay] : *result) {
    // Goes by the state before the round: a line noted as blacklisted that now answers is reset,
    // while one that was not noted keeps its record.
    if (!delay || !wasNoted(tag)) continue;
    if (WatchedLines::Record health = _lines.mainOrAlt(tag)) health->reset();
  }
  co_return result;
}

}  // namespace talpex
