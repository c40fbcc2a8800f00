#pragma once

#include <string>
#include <vector>

namespace talpex {

// The user's site filter, parsed: each list keeps the order of first appearance.
struct BypassDomains {
  std::vector<std::string> exacts{};   // written with a leading dot; stored without it
  std::vector<std::string> ipCidrs{};  // IPv4 address "/" prefix length
  std::vector<std::string> suffixes{}; // match the domain and its subdomains

  bool operator==(const BypassDomains&) const = default;
};

}  // namespace talpex
