#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/features/vpn/health/cdn_probe_run.h"
#include "app/features/vpn/health/cdn_stint.h"
#include "app/features/vpn/health/line_prober.h"
#include "app/features/vpn/health/watched_lines.h"

namespace talpex {

// The line monitor's fallback check after the active line failed: probes
// the direct lines over two rounds and, when every one of them stayed down,
// the CDN lines, and reports what it found as a verdict. It changes no
// routing; the monitor acts on the verdict.
//
// At startup round 1 covers the main lines only and is raced against 2 s;
// once that passes (or it found every main line down) round 2 and the CDN
// probe start beside it, and round 1 still decides first. A later check
// runs its two rounds 3 s apart, recording only the first (when asked).
class FallbackCheck {
 public:
  using Round = LineProber::Round;

  static constexpr Duration kStartupRoundLimit = std::chrono::seconds(2);
  static constexpr Duration kRoundPause = std::chrono::seconds(3);

  // Both empty: no decision (the monitor stopped or went to CDN, the
  // network paused, or a round was unobserved).
  struct Verdict {
    // A round in which a line answered (a main line, for the startup's
    // round 1): the monitor puts its direct lines to use.
    std::optional<Round> direct;
    // Every direct line down in both rounds: the CDN probe's pick.
    cdn_probe_run::Pick cdn;
  };

  FallbackCheck(const WatchedLines& lines, std::shared_ptr<LineProber> prober, CdnStint& cdn, Executor executor);

  // The rounds of the startup form run on after the verdict when it came
  // early; each of them holds `owner` (the monitor) until it ends.
  Task<Verdict> atStartup(std::string label, std::shared_ptr<void> owner);
  Task<Verdict> later(std::string label, bool record);

 private:
  // Awaits a round and gives the verdict it settles (the round itself when
  // a line of it answered, a main line when `mainLinesOnly`); none when the
  // check goes on.
  Task<std::optional<Verdict>> _settleOn(Task<std::optional<Round>> round, bool mainLinesOnly);
  // Awaits the CDN probe; no decision when the monitor stopped meanwhile.
  Task<Verdict> _cdnVerdict(Task<cdn_probe_run::Pick> probe);
  // A round over the main lines (and the alt lines when `withAlt`); a line
  // blacklisted before it is not recorded, and is released when it answered.
  Task<std::optional<Round>> _probeDirect(std::string label, bool record, bool withAlt);

  const WatchedLines& _lines;
  std::shared_ptr<LineProber> _prober;
  CdnStint& _cdn;
  Executor _executor;
};

}  // namespace talpex
