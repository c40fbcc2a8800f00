/*
 * Names the dial outcomes and maps each to its counter. The report keys are spelled out separately
 * from the names, so a new outcome has to go into both switches, the sum and the report together.
 */
#include "app/core/api/edge/edge_outcome.h"

namespace talpex {

std::string edgeOutcomeName(EdgeOutcome outcome) {
  switch (outcome) {
    case EdgeOutcome::success: return "success";
    case EdgeOutcome::tcpFail: return "tcpFail";
    case EdgeOutcome::tlsFail: return "tlsFail";
    case EdgeOutcome::timeout: return "timeout";
    case EdgeOutcome::canceled: return "canceled";
    case EdgeOutcome::other: return "other";
    case EdgeOutcome::httpFail: return "httpFail";
  }
  // Reached only by a value outside the enumerators; operator[] counts such a value under other as
  // well.
  return "other";
}

std::string toString(EdgeOutcome outcome) { return "EdgeOutcome." + edgeOutcomeName(outcome); }

std::int64_t& EdgeOutcomeCounts::operator[](EdgeOutcome outcome) {
  switch (outcome) {
    case EdgeOutcome::success: return success;
    case EdgeOutcome::tcpFail: return tcpFail;
    case EdgeOutcome::tlsFail: return tlsFail;
    case EdgeOutcome::timeout: return timeout;
    case EdgeOutcome::canceled: return canceled;
    case EdgeOutcome::other: return other;
    case EdgeOutcome::httpFail: return httpFail;
  }
  return other;
}

// A canceled dial counts as a failure here, so success plus this sum covers each recorded attempt.
std::int64_t EdgeOutcomeCounts::failures() const {
  return tcpFail + tlsFail + timeout + canceled + other + httpFail;
}

Json EdgeOutcomeCounts::toReportJson() const {
  Json out = Json::object();
  out["success"] = success;
  out["tcpFail"] = tcpFail;
  out["tlsFail"] = tlsFail;
  out["timeout"] = timeout;
  out["canceled"] = canceled;
  out["other"] = other;
  out["httpFail"] = httpFail;
  return out;
}

}  // namespace talpex
