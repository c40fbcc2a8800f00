/*
 * Turns a chosen node and the user's settings into a configuration for the proxy core, and keeps
 * the tags and ports of that build for later questions. generateConfig picks the nodes, refreshes
 * the rule data, fills the options, runs the builder and only then remembers the result. The tag
 * lookups and the control's getters read that remembered state, so they describe the last build
 * that succeeded. generateConfig and monitorPlan both choose their nodes through effectiveNodes,
 * which keeps the built outbounds and the watched tags in step.
 */
#include "app/features/vpn/core/xray_core.h"

#include <algorithm>
#include <set>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"
#include "app/core/runtime/text_split.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/core_contract.h"
#include "app/features/vpn/core/xray_builtin_lists.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "app/features/vpn/core/xray_grpc_control.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/runtime/fnv_hash.h"
#include "app/platform/platform.h"

namespace talpex {
namespace {

// The separator goes before every part but the first, so empty parts still hold their place: {"a",
// "", "b"} joined with "|" gives "a||b".
std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// A missing value becomes the word "null" while a present but empty one stays empty, so the two
// lead to different fingerprints.
std::string orNull(const std::optional<std::string>& v) { return v.value_or("null"); }

}  // namespace

// The control receives this core before the members declared after _control exist, so its
// constructor must not read the tags, the ports or the probe credentials.
XrayCore::XrayCore(SettingsService& settings, Clock& clock, RandomSource& random, Console console,
                   TlsSource probeTls, Options options)
    : _settings(settings),
      _clock(clock),
      _random(random),
      _console(std::move(console)),
      _probeTls(std::move(probeTls)),
      _options(std::move(options)),
      _control(std::make_unique<XrayGrpcControl>(*this)) {
  // Resolved once here, so that every later build writes to and reads from the same folder.
  if (_options.rulesFolder.empty())
    _options.rulesFolder = platform::folders().appSupport() / core_contract::rulesFolderName;
}

XrayCore::XrayCore(SettingsService& settings, Clock& clock, RandomSource& random, Console console,
                   TlsSource probeTls)
    : XrayCore(settings, clock, random, std::move(console), std::move(probeTls), Options{}) {}

// Defined here because the header only declares XrayGrpcControl, and destroying the unique_ptr
// needs the complete type.
XrayCore::~XrayCore() = default;

std::string XrayCore::id() const { return std::string(core_contract::id); }
std::string XrayCore::version() const { return std::string(core_contract::version); }
std::vector<std::string> XrayCore::lockableProtocols() const { return {"vless", "hysteria2"}; }
std::vector<std::string> XrayCore::clientFeatures() const { return {"xhttp-cdn"}; }
CoreControl& XrayCore::control() { return *_control; }

// Each draw supplies one byte and becomes two digits, high half first: 175 gives "af". The draw
// must lie in 0 to 255, since both halves index the sixteen digits.
std::string XrayCore::_randomHex(std::size_t bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = _random.nextInt(256);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// generateConfig writes this value into the options and the control reads it through the same
// method. A new value per call would leave the two sides with different credentials.
const std::string& XrayCore::probeUser() {
  if (!_probeUser) _probeUser = _randomHex(8);
  return *_probeUser;
}

const std::string& XrayCore::probePassword() {
  if (!_probePassword) _probePassword = _randomHex(16);
  return *_probePassword;
}

// Narrows the node's family to the members the builder can handle, then applies the protocol
// preference. With vless and hysteria2 members and the preference "hysteria2", the result is the
// hysteria2 member alone, locked. If several members speak the preferred protocol, the first in
// family order wins.
XrayCore::Effective XrayCore::effectiveNodes(const VpnNode& node, const std::vector<VpnNode>& nodes,
                                             const std::string& preference) {
  std::vector<VpnNode> kept;
  for (const auto& member : ConfigGenerator::nodeFamily(node, nodes)) {
    if (XrayConfigBuilder::isBuildable(member)) kept.push_back(member);
  }
  if (preference != "auto") {
    for (const auto& member : kept) {
      if (member.protocol == preference) return {{member}, true};
    }
  }
  // Reached for "auto" and also when no buildable member speaks the preferred protocol, so an
  // unmet preference falls back to the whole family, unlocked. The list is empty if nothing is
  // buildable.
  return {std::move(kept), false};
}

// Lists the buildable family members whose ids are not among the effective ones. It matters only
// for a locked choice: an unlocked one already holds every buildable member, which would leave
// this list empty.
std::vector<VpnNode> XrayCore::altNodesFor(const VpnNode& node, const std::vector<VpnNode>& nodes,
                                           const std::vector<VpnNode>& effective) {
  std::vector<VpnNode> out;
  for (const auto& member : ConfigGenerator::nodeFamily(node, nodes)) {
    if (!XrayConfigBuilder::isBuildable(member)) continue;
    const bool isEffective =
        std::any_of(effective.begin(), effective.end(), [&](const VpnNode& e) { return e.id == member.id; });
    if (!isEffective) out.push_back(member);
  }
  return out;
}

// The nodes, the credentials and the asset folder stay empty here; generateConfig fills them in
// afterwards.
XrayConfigOptions XrayCore::baseOptions() {
  namespace lists = xray_builtin_lists;
  XrayConfigOptions o;
  o.platform = XrayPlatform::windows;
  o.errorLogPath = std::string(core_contract::errorLogPath);
  o.apiPort = core_contract::apiPort;
  o.probeBasePort = core_contract::probeBasePort;
  o.vendorSuffixes = lists::vendorSuffixes();
  o.vendorCidrs = lists::vendorCidrs();
  o.proxyDomains = lists::proxyDomains();
  o.domesticDnsCidrs = lists::domesticDnsCidrs();
  o.eduSuffixes = lists::eduSuffixes();
  o.ownProcessNames = lists::ownProcessNames();
  o.directProcessNames = lists::directProcessNames();
  o.torrentPorts = lists::torrentPorts;
  o.mixedPort = core_contract::mixedPort;
  o.mainMixedPort = core_contract::mainMixedPort;
  return o;
}

// Rewrites both rule files from the bundled assets on every build. A failed copy is tolerated as
// long as an earlier non-empty one remains.
std::filesystem::path XrayCore::_ensureGeodata() {
  const std::filesystem::path folder = _options.rulesFolder;
  private_folder::create(folder);
  for (const std::string_view name : {core_contract::geositeFile, core_contract::geoipFile}) {
    const std::string file(name);
    try {
      // Written whole and renamed into place: a cut write leaves the old copy intact.
      atomic_file::write(folder / file, ConfigGenerator::readAsset(std::string(core_contract::ruleAssetFolder) + file),
                         0600);
    } catch (const std::exception& e) {
      const std::string reason = errors::describe(e);
      // The error_code form keeps a missing file from throwing inside this handler. A missing or
      // zero-length file counts as unusable and ends the build, while an older copy with content
      // only causes a console line.
      std::error_code ec;
      const auto size = std::filesystem::file_size(folder / file, ec);
      const bool usable = !ec && size > 0;
      if (_console) _console("XrayCore: copy " + file + " failed: " + reason + (usable ? " (using stale copy)" : ""));
      if (!usable) throw Error("geodata " + file + " unavailable: " + reason);
    }
  }
  return folder;
}

// A server id is stored only beside a non-empty tag list. A build without CDN tags therefore
// clears _cdnTagsServerId, and cdnFallbackTags then matches no server.
void XrayCore::_remember(const XrayBuildResult& result, const std::string& physicalId) {
  _apiPort = core_contract::apiPort;
  _mainTags = result.mainTags;
  _probePorts = result.probePorts;
  _cdnTags = result.cdnTags;
  _altTags = result.altTags;
  _cdnTagsServerId = _cdnTags.empty() ? std::nullopt : std::optional<std::string>(physicalId);
  _altTagsServerId = _altTags.empty() ? std::nullopt : std::optional<std::string>(physicalId);
  // The balancer facts come from the finished configuration, not from the options. The fallback
  // tag is cleared first, so that one from an earlier build cannot survive a build without a
  // balancer.
  const Json* routing = json_read::optObject(result.config, "routing");
  const Json* balancers = routing ? json_read::optArray(*routing, "balancers") : nullptr;
  _hasBalancer = balancers && !balancers->empty();
  _fallbackTag = std::nullopt;
  if (_hasBalancer && (*balancers)[0].is_object()) _fallbackTag = json_read::optString((*balancers)[0], "fallbackTag");
}

// The node and the list are held by reference across the awaits, so the caller must keep both
// alive until the task has finished.
Task<Json> XrayCore::generateConfig(const VpnNode& node, const std::vector<VpnNode>& nodes) {
  Effective effective = effectiveNodes(node, nodes, _settings.protocolPreference());
  const std::filesystem::path rules = _ensureGeodata();
  XrayConfigOptions o = baseOptions();
  o.cdnNode = cdnNodeFor(node, nodes, effective.locked);
  // The IPv6 check can suspend and its answer only steers the choice of edge addresses, so it is
  // skipped when there is no CDN node.
  if (o.cdnNode) {
    auto check = _options.ipv6Check ? _options.ipv6Check() : XrayCdn::hasUsableIpv6();
    const bool ipv6 = co_await std::move(check);
    o.edgeIps = XrayCdn::pickEdgeIps(o.cdnNode->edgeIps, ipv6, XrayCdn::seed());
  }
  o.smartRouting = _settings.smartRouting();
  o.bypass = ConfigGenerator::parseBypassDomains(_settings.bypassDomains());
  o.probeUser = probeUser();
  o.probePass = probePassword();
  auto suffixes = ConfigGenerator::loadDomainSuffixes();
  o.domainSuffixes = co_await std::move(suffixes);
  auto direct = ConfigGenerator::loadBackendDirectDomains();
  o.backendDirectDomains = co_await std::move(direct);
  // Must come before the move on the next line. With effective.nodes already emptied, the locked
  // node would be listed as its own alternative.
  if (effective.locked) o.altNodes = altNodesFor(node, nodes, effective.nodes);
  o.nodes = std::move(effective.nodes);
  o.locked = effective.locked;
  o.assetDir = rules.string();
  o.eduViaSystemDns = _settings.smartRouting();
  o.connectivityCheckUrl = _options.connectivityCheckUrl;
  XrayBuildResult result = XrayConfigBuilder::build(o);
  // Runs only after the builder has returned, so a build that throws leaves the previous state in
  // place. The physical id is stored because the tag lookups compare by it.
  _remember(result, XrayCdn::physicalIdOf(node.id));
  co_return std::move(result.config);
}

// Extends the generator's fingerprint with a hash over the certificate pins and the CDN node's
// settings, so that a change in either shows. Members without a pin add an empty part, which keeps
// positions apart: no pin then "ab" gives "|ab", the reverse gives "ab|".
std::string XrayCore::connectionFingerprint(const VpnNode& node, const std::vector<VpnNode>& nodes) const {
  const std::string base = ConfigGenerator::connectionFingerprint(node, nodes);
  std::vector<std::string> pins;
  for (const auto& member : ConfigGenerator::nodeFamily(node, nodes))
    pins.push_back(member.pinnedPeerCertSha256.value_or(""));
  std::string text = joined(pins, "|");
  if (const auto cdn = cdnNodeFor(node, nodes, false)) {
    std::vector<std::string> edges = cdn->edgeIps.value_or(std::vector<std::string>{});
    // Sorted so that the same edge addresses in another order give the same fingerprint.
    std::sort(edges.begin(), edges.end());
    text += "|cdn|" +
            joined({cdn->id, cdn->address, std::to_string(cdn->port), cdn->vlessUuid, orNull(cdn->serverName),
                    orNull(cdn->fingerprint), orNull(cdn->xhttpHost), orNull(cdn->xhttpPath), orNull(cdn->xhttpMode),
                    joined(cdn->xhttpAlpn.value_or(std::vector<std::string>{}), ","), joined(edges, ",")},
                   "|");
  }
  return base + "-" + fnv_hash::signedHex(fnv_hash::fnv1a64(text));
}

// All IPv4 tags come first, then IPv6 tags for the nodes with a usable address. For nodes a and b,
// where only b has IPv6, the list is "p~a@v4", "p~b@v4", "p~b@v6".
MonitorPlan XrayCore::monitorPlan(const VpnNode& node, const std::vector<VpnNode>& nodes) const {
  const Effective effective = effectiveNodes(node, nodes, _settings.protocolPreference());
  MonitorPlan plan{effective.locked, {}};
  for (const auto& n : effective.nodes) plan.tags.push_back("p~" + n.id + "@v4");
  for (const auto& n : effective.nodes) {
    if (ConfigGenerator::usableAddressV6(n)) plan.tags.push_back("p~" + n.id + "@v6");
  }
  return plan;
}

// The locked flag has no influence on the answer, so generateConfig and connectionFingerprint get
// the same CDN node although they pass different flags.
std::optional<VpnNode> XrayCore::cdnNodeFor(const VpnNode& node, const std::vector<VpnNode>& nodes, bool) const {
  return XrayCdn::nodeFor(node, nodes);
}

// Takes apart the tag forms by prefix. "c~n1@h2" gives n1 over xhttp with ALPN "h2", edge "dns"
// and family "v4". A missing or empty third segment means "dns", and an edge containing a colon is
// taken as IPv6.
TagIdentity XrayCore::parseTag(std::string_view tag) {
  if (tag.starts_with("c~")) {
    const auto segments = text_split::at(tag.substr(2), '@');
    TagIdentity id{std::string(segments[0]), "xhttp", std::nullopt, std::nullopt, "v4"};
    if (segments.size() >= 2 && (segments[1] == "h3" || segments[1] == "h2")) id.alpn = std::string(segments[1]);
    id.cdnEdge = segments.size() >= 3 && !segments[2].empty() ? std::string(segments[2]) : "dns";
    if (id.cdnEdge->find(':') != std::string::npos) id.addressFamily = "v6";
    return id;
  }
  if (tag.starts_with("cdn-"))
    return TagIdentity{std::string(tag.substr(4)), "xhttp", std::nullopt, std::nullopt, "v4"};
  // "p~n1@v4" is reduced to "n1" before the general split. An "@v6" ending is left on for splitTag
  // to deal with.
  if (tag.starts_with("p~")) tag.remove_prefix(2);
  if (tag.ends_with("@v4")) tag.remove_suffix(3);
  return tag_identity::splitTag(tag);
}

TagIdentity XrayCore::parseOutboundTag(std::string_view tag) const { return parseTag(tag); }

// The first matching row wins, so the order of the table is part of the rule: "failed to start
// proxy/tun: device is not ready" gives deviceNotReady, although later rows match too. New needles
// must be lower case, because the text is lowered before the search.
std::string XrayCore::failureBucket(std::string_view failure) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"device is not ready", "deviceNotReady"},
      {"not ready within", "timeout"},
      {"wintun", "wintunDriver"},
      {"failed to setup adapter", "wintunDriver"},
      {"failed to set adapter name", "wintunDriver"},
      {"timed out waiting for device query", "wintunDriver"},
      {"cannot create a file when that file already exists", "wintunDriver"},
      {"unable to set", "tunConfigure"},
      {"fwpm", "tunConfigure"},
      {"failed to start proxy", "tunInbound"},
      {"proxy/tun", "tunInbound"},
  };
  const std::string lower = utf_text::asciiLower(failure);
  for (const auto& [needle, bucket] : kTable) {
    if (lower.find(needle) != std::string::npos) return bucket;
  }
  return "other";
}

std::string XrayCore::startFailureBucket(std::string_view failure) const { return failureBucket(failure); }

// Answers only for the server of the last build. For another server, or when no id is stored, the
// comparison fails and the list is empty.
std::vector<std::string> XrayCore::altProtocolTags(const VpnNode& node) const {
  return _altTagsServerId == XrayCdn::physicalIdOf(node.id) ? _altTags : std::vector<std::string>{};
}

// Tested against its own server id, since one build may yield CDN tags without alternative ones,
// or the reverse.
std::vector<std::string> XrayCore::cdnFallbackTags(const VpnNode& node) const {
  return _cdnTagsServerId == XrayCdn::physicalIdOf(node.id) ? _cdnTags : std::vector<std::string>{};
}

// Lists each protocol once, in family order and regardless of the user's preference: vless,
// hysteria2, vless gives vless, hysteria2.
std::vector<std::string> XrayCore::availableProtocols(const VpnNode& node, const std::vector<VpnNode>& nodes) const {
  std::vector<std::string> out;
  for (const auto& member : ConfigGenerator::nodeFamily(node, nodes)) {
    if (!XrayConfigBuilder::isBuildable(member)) continue;
    if (std::find(out.begin(), out.end(), member.protocol) == out.end()) out.push_back(member.protocol);
  }
  return out;
}

}  // namespace talpex
