/*
 * Prepares the inputs of a configuration: a node with its backups, a hash over their connection
 * fields, the parsed site filter and two domain lists. The family lookup feeds the JSON text that
 * is hashed, so a changed backup changes the fingerprint as well. The asset reader, the suffix
 * cache and the direct-domain source are process-wide statics without a lock, so replacing one
 * must not coincide with a load on another thread. The filter parser drops what it cannot read,
 * while the asset path throws.
 */
#include "app/features/vpn/core/config_generator.h"

#include <filesystem>
#include <optional>
#include <set>

#include "build_settings.h"
#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/fnv_hash.h"
#include "app/core/runtime/ip_literal.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace embedded {
extern const char cn_domain_suffixes_json[];
extern const std::size_t cn_domain_suffixes_json_size;
}  // namespace embedded

namespace {

// Array order sets the order of backups in a family and so of the fingerprint's rows; reordering
// it changes the hash of a family with several backups.
struct FamilySlot {
  const char* prefix;
  const char* protocol;
};
constexpr FamilySlot kFamilySlots[] = {{"st-", "shadowtls"}, {"hy2-", "hysteria2"}, {"atls-", "anytls"}};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isDomainChar(char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit(c); }

// "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$"
bool matchesDomainPattern(std::string_view s) {
  // Upper-case letters fail, so callers lower-case first. Two dots in a row do pass here.
  if (s.empty() || !isDomainChar(s.front()) || !isDomainChar(s.back())) return false;
  for (const char c : s) {
    if (!isDomainChar(c) && c != '.' && c != '-') return false;
  }
  return true;
}

// "^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$"; the four numbers, or none.
std::optional<std::vector<int>> matchIpv4Pattern(std::string_view s) {
  std::vector<int> parts;
  std::size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    std::size_t start = i;
    // At most three digits are taken, so the value stays within 999 and cannot overflow. A fourth
    // digit then stands where a dot or the end must be, and the text is refused. The 255 limit is
    // left to the caller.
    int value = 0;
    while (i < s.size() && isAsciiDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    if (i == start) return std::nullopt;
    parts.push_back(value);
  }
  if (i != s.size()) return std::nullopt;
  return parts;
}

// Starts as an empty function, which makes readAsset use its built-in sources.
ConfigGenerator::AssetReader& assetReader() {
  static ConfigGenerator::AssetReader reader;
  return reader;
}

// The cache of the domain-suffix list; filled once a load succeeded.
std::optional<std::vector<std::string>>& suffixCache() {
  static std::optional<std::vector<std::string>> cache;
  return cache;
}

}  // namespace

std::vector<VpnNode> ConfigGenerator::nodeFamily(const VpnNode& node, const std::vector<VpnNode>& all) {
  std::vector<VpnNode> family{node};
  for (auto& backup : _findBackupNodes(node, all)) family.push_back(std::move(backup));
  return family;
}

// Each slot is first looked up by id: for node "a1" these are "st-a1", "hy2-a1" and "atls-a1".
// Only when that id is missing does a backup with the same address and the slot's protocol serve
// instead, and the first match in list order wins.
std::vector<VpnNode> ConfigGenerator::_findBackupNodes(const VpnNode& node, const std::vector<VpnNode>& all) {
  std::vector<VpnNode> found;
  auto inFamily = [&](const VpnNode& candidate) {
    if (candidate.id == node.id) return true;
    for (const auto& f : found) {
      if (f.id == candidate.id) return true;
    }
    return false;
  };
  for (const auto& slot : kFamilySlots) {
    const std::string wanted = std::string(slot.prefix) + node.id;
    const VpnNode* hit = nullptr;
    for (const auto& n : all) {
      if (n.id == wanted) {
        hit = &n;
        break;
      }
    }
    if (hit == nullptr) {
      // A backup picked by the user matches itself by address; it is already
      // the family's first member and must not be added twice.
      for (const auto& n : all) {
        if (n.address == node.address && n.isBackup && n.protocol == slot.protocol && !inFamily(n)) {
          hit = &n;
          break;
        }
      }
    }
    if (hit != nullptr) found.push_back(*hit);
  }
  return found;
}

std::optional<std::string> ConfigGenerator::usableAddressV6(const VpnNode& node) {
  std::string v6 = utf_text::trimUnicode(node.addressV6.value_or(""));
  if (v6.size() >= 2 && v6.front() == '[' && v6.back() == ']') v6 = v6.substr(1, v6.size() - 2);
  // A zone such as in "fe80::1%eth0" is refused. "[2001:DB8::1]" loses its brackets above and
  // comes out as "2001:db8::1".
  if (v6.empty() || v6.find('%') != std::string::npos || !ip_literal::isIpv6(v6)) return std::nullopt;
  return utf_text::asciiLower(v6);
}

// Fields are told apart by position alone, so an absent one is written as null instead of being
// left out. Adding, removing or moving a field changes the fingerprint of every node.
std::string ConfigGenerator::fingerprintJson(const VpnNode& node, const std::vector<VpnNode>& all) {
  Json rows = Json::array();
  for (const auto& m : nodeFamily(node, all)) {
    auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
    rows.push_back(Json::array({m.id,
                                m.protocol,
                                m.address,
                                opt(m.addressV6),
                                m.port,
                                m.vlessUuid,
                                opt(m.flow),
                                opt(m.security),
                                opt(m.publicKey),
                                opt(m.shortId),
                                opt(m.serverName),
                                opt(m.fingerprint),
                                opt(m.shadowtlsVersion),
                                opt(m.shadowtlsPassword),
                                opt(m.handshakeServer),
                                opt(m.hysteria2Password),
                                opt(m.hysteria2HopStart),
                                opt(m.hysteria2HopEnd),
                                opt(m.hysteria2UpMbps),
                                opt(m.hysteria2DownMbps),
                                opt(m.anytlsPassword),
                                m.allowInsecure}));
  }
  // Bytes that are not UTF-8 cannot come from decoded JSON; replacing them
  // keeps the fingerprint total instead of failing.
  return rows.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ConfigGenerator::connectionFingerprint(const VpnNode& node, const std::vector<VpnNode>& all) {
  return fnv_hash::signedHex(fnv_hash::fnv1a64(fingerprintJson(node, all)));
}

BypassDomains ConfigGenerator::parseBypassDomains(std::string_view text) {
  BypassDomains out;
  std::set<std::string> seen;
  std::size_t pos = 0;
  // The end position itself is allowed, so a text without a newline and the part after the last
  // newline are still read; one past the end stops the loop.
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view rawLine = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    // Counts distinct accepted entries, so comments, duplicates and malformed lines do not use up
    // the 100.
    if (seen.size() >= 100) break;

    std::string line = utf_text::asciiLower(utf_text::trimUnicode(rawLine));
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("http://")) {
      line = line.substr(7);
    } else if (line.starts_with("https://")) {
      line = line.substr(8);
    }
    const std::string beforeColon = line.substr(0, line.find(':'));
    const auto slash = beforeColon.find('/');
    std::string host = beforeColon.substr(0, slash);
    const std::string suffix = slash == std::string::npos ? "" : beforeColon.substr(slash + 1);

    if (const auto parts = matchIpv4Pattern(host)) {
      bool inRange = true;
      for (const int p : *parts) inRange = inRange && p <= 255;
      if (!inRange) continue;
      std::string entry;
      if (!suffix.empty() && suffix.size() <= 2 && isAsciiDigit(suffix[0]) &&
          (suffix.size() == 1 || isAsciiDigit(suffix[1]))) {
        if (std::stoi(suffix) > 32) continue;
        entry = host + "/" + suffix;
      } else {
        entry = host + "/32";
      }
      if (seen.insert(entry).second) out.ipCidrs.push_back(entry);
      continue;
    }

    bool exact = false;
    if (!host.empty() && host.front() == '.') {
      host.erase(0, 1);
      exact = true;
    }
    if (host.empty() || host.find("..") != std::string::npos || !matchesDomainPattern(host)) continue;
    // The key keeps the dot, so ".a.com" and "a.com" count as two entries and can both be stored.
    const std::string key = exact ? "." + host : host;
    if (!seen.insert(key).second) continue;
    (exact ? out.exacts : out.suffixes).push_back(host);
  }
  return out;
}

void ConfigGenerator::setAssetReaderForTesting(AssetReader reader) {
  assetReader() = std::move(reader);
  // Without this the next load would return the list read through the previous reader.
  suffixCache().reset();
}

std::string ConfigGenerator::readAsset(const std::string& path) {
  // A replaced reader answers for every path, ahead of the embedded list and the installed files.
  if (assetReader()) return assetReader()(path);
  if (path == domainSuffixAsset) {
    return std::string(embedded::cn_domain_suffixes_json, embedded::cn_domain_suffixes_json_size);
  }
  // Assets that are not compiled in (the core's rule data) are installed
  // files. Only the fixed asset names reach here, never outside input.
  const std::filesystem::path file = std::filesystem::path(build_settings::installAssetDir) / path;
  std::optional<std::string> bytes = atomic_file::read(file);
  if (!bytes) throw Error("asset not found: " + path);
  return std::move(*bytes);
}

std::vector<std::string> ConfigGenerator::_loadDomainSuffixes() {
  // Callers get a copy, so changing the result leaves the cache intact.
  if (suffixCache()) return *suffixCache();
  const Json decoded = json_read::parse(readAsset(domainSuffixAsset));
  if (!decoded.is_array()) {
    throw TypeError(std::string(domainSuffixAsset) + ": expected a list, got " + json_read::typeName(decoded));
  }
  // Elements are checked here, so a list with a non-text entry is never cached.
  std::vector<std::string> list = json_read::asStringList(decoded, domainSuffixAsset);
  // Set only after every check has passed; an earlier throw leaves the cache empty and the next
  // call tries again.
  suffixCache() = list;
  return list;
}

namespace {
ConfigGenerator::DirectDomainsSource& directDomainsSource() {
  static ConfigGenerator::DirectDomainsSource source;
  return source;
}
}  // namespace

Task<std::vector<std::string>> ConfigGenerator::loadBackendDirectDomains() {
  if (!directDomainsSource()) co_return std::vector<std::string>{};
  // The running task may still use captures held by the stored function, so the source must not be
  // replaced while a load is under way.
  auto load = directDomainsSource()();
  co_return co_await std::move(load);
}

void ConfigGenerator::setBackendDirectDomainsSource(DirectDomainsSource source) {
  directDomainsSource() = std::move(source);
}

// Has no suspension point: the first call parses the whole list on the awaiting thread.
Task<std::vector<std::string>> ConfigGenerator::loadDomainSuffixes() { co_return _loadDomainSuffixes(); }

std::vector<std::string> ConfigGenerator::loadDomainSuffixesNow() { return _loadDomainSuffixes(); }

}  // namespace talpex
