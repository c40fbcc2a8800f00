/*
 * Answers questions about lines by scanning the record lists for a tag, and turns a probe round
 * into candidates for the choice of a direct line. Main lines come before alt lines throughout, in
 * lookups as well as in the lists built here.
 */
#include "app/features/vpn/health/watched_lines.h"

#include "app/features/vpn/health/line_decisions.h"

namespace talpex {

namespace {

WatchedLines::Record findLine(const WatchedLines::Records& records, const std::string& tag) {
  for (const auto& [t, health] : records) {
    if (t == tag) return health;
  }
  return nullptr;
}

// Null means the round has no entry for the tag; a pointer to an empty optional means an entry
// without a delay. The pointer refers into `round` and must not outlive it.
const std::optional<std::int64_t>* delayIn(const WatchedLines::Round& round, const std::string& tag) {
  for (const auto& [t, d] : round) {
    if (t == tag) return &d;
  }
  return nullptr;
}

}  // namespace

WatchedLines::Record WatchedLines::mainOrAlt(const std::string& tag) const {
  if (Record health = findLine(main, tag)) return health;
  return findLine(alt, tag);
}

WatchedLines::Record WatchedLines::cdnLine(const std::string& tag) const { return findLine(cdn, tag); }

bool WatchedLines::isMain(const std::string& tag) const { return findLine(main, tag) != nullptr; }

bool WatchedLines::isAlt(const std::string& tag) const { return findLine(alt, tag) != nullptr; }

bool WatchedLines::countsWhenProbed(const std::string& tag) const { return isMain(tag) || tag == active; }

std::vector<std::string> WatchedLines::directTags() const {
  std::vector<std::string> tags;
  for (const auto& [tag, health] : main) tags.push_back(tag);
  for (const auto& [tag, health] : alt) tags.push_back(tag);
  return tags;
}

std::vector<WatchedLines::Record> WatchedLines::directRecords(const std::vector<std::string>& tags) const {
  std::vector<Record> records;
  for (const std::string& tag : tags) {
    // Tags without a main or alt record are skipped, so the result can be shorter than `tags` and
    // its indexes need not match.
    if (Record record = mainOrAlt(tag)) records.push_back(std::move(record));
  }
  return records;
}

void WatchedLines::resetDirect() {
  for (const auto& [tag, health] : main) health->reset();
  for (const auto& [tag, health] : alt) health->reset();
}

std::optional<std::string> WatchedLines::pickDirect(const Round& round, bool preferStable,
                                                    const LineRecovery& recovery) const {
  std::vector<line_decisions::DirectCandidate> candidates;
  auto add = [&](const Records& records, bool isAltLine) {
    for (const auto& [tag, health] : records) {
      const auto* delay = delayIn(round, tag);
      // With main a and b, alt c and a round of a=80 and b empty, only a becomes a candidate: b
      // has no delay and c no entry.
      if (delay == nullptr || !delay->has_value()) continue;
      candidates.push_back({tag, **delay, isAltLine, recovery.isUnstable(tag), recovery.level(tag)});
    }
  };
  add(main, false);
  add(alt, true);
  return line_decisions::pickDirect(candidates, preferStable);
}

}  // namespace talpex
