// The user's site-filter text (a setting of the preferences file) through
// the bypass parser, which never fails. Every entry it keeps must be of the
// forms it promises, at most 100 in all, each once.
#include <set>

#include "app/features/vpn/core/config_generator.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace bypass_domains_fuzz {

namespace {

// The settings screen keeps the text short; a few MiB show a parser that is
// not linear just as well.
constexpr std::size_t kMaxInput = 4 << 20;

bool isDomain(const std::string& s) {
  auto ok = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (s.empty() || !ok(s.front()) || !ok(s.back()) || s.find("..") != std::string::npos) return false;
  for (char c : s) {
    if (!ok(c) && c != '.' && c != '-') return false;
  }
  return true;
}

bool isCidr(const std::string& s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos || slash + 1 == s.size() || s.size() - slash > 3) return false;
  int dots = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == slash) continue;
    if (s[i] == '.' && i < slash) ++dots;
    else if (s[i] < '0' || s[i] > '9') return false;
  }
  return dots == 3 && std::stoi(s.substr(slash + 1)) <= 32;
}

}  // namespace

TALPEX_FUZZ_TARGET(bypass_domains, data, size) {
  if (size > kMaxInput) return 0;
  const auto bypass = ConfigGenerator::parseBypassDomains(fuzz::text(data, size));
  fuzz::check(bypass.exacts.size() + bypass.ipCidrs.size() + bypass.suffixes.size() <= 100, "100 entries at most");
  for (const auto* list : {&bypass.exacts, &bypass.suffixes}) {
    fuzz::check(std::set<std::string>(list->begin(), list->end()).size() == list->size(), "each domain once");
    for (const auto& domain : *list) fuzz::check(isDomain(domain), "a domain entry matches the domain pattern");
  }
  fuzz::check(std::set<std::string>(bypass.ipCidrs.begin(), bypass.ipCidrs.end()).size() == bypass.ipCidrs.size(),
              "each range once");
  for (const auto& cidr : bypass.ipCidrs) fuzz::check(isCidr(cidr), "an address entry is a.b.c.d/n");
  return 0;
}

}  // namespace bypass_domains_fuzz
