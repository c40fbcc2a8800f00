#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/vpn/health/line_prober.h"
#include "app/features/vpn/health/line_recovery.h"
#include "app/features/vpn/health/outbound_health.h"

namespace talpex {

// What one line monitor and its parts share: the health records of the main,
// alt and CDN lines (each list in insertion order), the active line, whether
// the monitor runs, and whether an activity that changes the routing is
// under way (one at a time). The monitor fills and clears the records and
// alone moves the active line; its parts read the rest after every await.
struct WatchedLines {
  using Record = LineProber::Record;
  using Records = std::vector<std::pair<std::string, Record>>;
  using Round = LineProber::Round;

  Records main;
  Records alt;
  Records cdn;
  std::string active;
  bool running = false;
  bool fallbackBusy = false;

  // The record of a main or alt line, of a CDN line; null when there is none.
  Record mainOrAlt(const std::string& tag) const;
  Record cdnLine(const std::string& tag) const;
  bool isMain(const std::string& tag) const;
  bool isAlt(const std::string& tag) const;
  // A probe's outcome counts against the line: a main line or the active one.
  bool countsWhenProbed(const std::string& tag) const;

  // Every main then every alt line.
  std::vector<std::string> directTags() const;
  // The records of the main and alt lines among `tags`, in their order.
  std::vector<Record> directRecords(const std::vector<std::string>& tags) const;
  void resetDirect();

  // The direct line to use of those that answered `round`
  // (line_decisions::pickDirect over the main then the alt lines).
  std::optional<std::string> pickDirect(const Round& round, bool preferStable, const LineRecovery& recovery) const;
};

}  // namespace talpex
