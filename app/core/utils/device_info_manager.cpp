/*
 * Gathers device, version and core details once and turns them into two maps: raw identity values
 * and request headers. Both getters first run _ensureInitialized, which fills the caches and
 * returns at once when the headers exist. Failures of the device or version source are reported
 * through _say and replaced by placeholders, while a failure of the core lookup reaches the
 * caller. Callers share the cached maps through pointers to const.
 */
#include "app/core/utils/device_info_manager.h"

#include "app/core/runtime/errors.h"
#include "app/core/utils/debug_console.h"
#include "app/platform/platform.h"
#include "build_settings.h"

namespace talpex {

namespace {

constexpr const char* kUnknown = "unknown";

std::string joinedItems(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

// Turns "{ab-12}" into "ab-12"; braces are dropped wherever they stand.
std::string withoutBraces(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (c != '{' && c != '}') out += c;
  }
  return out;
}

}  // namespace

DeviceInfoManager::DeviceInfoManager(Inputs inputs) : _inputs(std::move(inputs)) {}

DeviceInfoManager::Inputs DeviceInfoManager::productInputs() {
  Inputs in;
  in.console = [](const std::string& line) { debug_console::say({}, line); };  // standard output
  in.device = platform::deviceInfo(in.console);
  in.appVersion = [] { return std::string(build_settings::version); };
  return in;
}

DeviceInfoManager& DeviceInfoManager::instance() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static DeviceInfoManager* _instance = new DeviceInfoManager(productInputs());  // lives for the whole process
  return *_instance;
}

Task<std::shared_ptr<const IdentityMap>> DeviceInfoManager::getHeaders() {
  _ensureInitialized();
  co_return _cachedHeaders;
}

Task<std::shared_ptr<const IdentityMap>> DeviceInfoManager::getRawInfo() {
  _ensureInitialized();
  co_return _cachedRawInfo;
}

void DeviceInfoManager::_say(const std::string& line) const {
  if (!_inputs.console) return;
  try {
    _inputs.console(line);
  } catch (...) {
    // Diagnostics carry no state; a failing sink changes nothing.
  }
}

void DeviceInfoManager::_ensureInitialized() {
  // Only the headers mark completion: they are set last, so a run that stopped halfway is repeated
  // in full.
  if (_cachedHeaders) return;

  std::string version = "0.0.0";
  try {
    if (!_inputs.appVersion) throw StateError("no package information");
    version = _inputs.appVersion();
  } catch (const std::exception& e) {
    _say("Failed to get package info: " + errors::describe(e));
  }

  std::string hwid = kUnknown, os = kUnknown, osVersion = kUnknown, model = kUnknown;
  try {
    if (!_inputs.device) throw StateError("no device information");
    DeviceInfoSource& d = *_inputs.device;
    // Each value is assigned as soon as it is read. If hostName() throws, the id and system values
    // stay real and only the model is "unknown".
    hwid = withoutBraces(d.machineId());
    os = d.osName();
    osVersion = d.osVersion();
    const std::string host = d.hostName();
    model = host + " (" + d.productName() + ")";
  } catch (const std::exception& e) {
    model = kUnknown;
    _say("Error getting device info: " + errors::describe(e));
  }

  const std::string userAgent = "Talpex/" + version + " " + os + "/" + osVersion;

  auto raw = std::make_shared<IdentityMap>();
  (*raw)["X-HWID"] = hwid;
  (*raw)["X-Device-OS"] = os;
  (*raw)["X-Ver-OS"] = osVersion;
  (*raw)["X-Device-Model"] = model;
  (*raw)["User-Agent"] = userAgent;
  (*raw)["X-App-Version"] = version;
  // Set before the core lookup, so cachedRawInfo() can already be filled while cachedHeaders() is
  // still null. The next gathering replaces this map with a new one.
  _cachedRawInfo = raw;

  // A failing core lookup leaves the headers unset; the next call gathers again.
  const CoreIdentity core = _inputs.activeCore ? _inputs.activeCore() : CoreIdentity{};
  auto headers = std::make_shared<IdentityMap>();
  (*headers)["X-HWID"] = hwid;
  (*headers)["X-Device-OS"] = os;
  (*headers)["X-Ver-OS"] = osVersion;
  (*headers)["X-Device-Model"] = asciiSafe(model);
  (*headers)["User-Agent"] = userAgent;
  (*headers)["X-App-Version"] = version;
  (*headers)["X-Client-Core"] = core.id;
  (*headers)["X-Client-Core-Version"] = core.version;
  // With no features the header is left out, not sent empty.
  if (!core.clientFeatures.empty()) (*headers)["X-Client-Features"] = joinedItems(core.clientFeatures, ",");
  _cachedHeaders = headers;
}

std::string DeviceInfoManager::asciiSafe(std::string_view model) {
  std::string printable;
  for (char ch : model) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c <= 0x7E) printable += ch;
  }
  // Only the blank is left of the white space; collapse its runs and trim.
  std::string out;
  for (char c : printable) {
    // Skips leading blanks and repeats: "Büro  PC " first loses the two bytes of "ü", then becomes
    // "Bro PC " here. At most one blank can remain at the end, so a single pop_back is enough.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? "Unknown" : out;
}

}  // namespace talpex
