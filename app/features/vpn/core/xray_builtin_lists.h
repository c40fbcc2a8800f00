#pragma once

#include <string>
#include <vector>

namespace talpex::xray_builtin_lists {

// The built-in lists the adapter puts into the builder's options; each is a
// data file compiled into the library (app/assets/xray/*.txt, one entry a line).
const std::vector<std::string>& ownProcessNames();     // 5
const std::vector<std::string>& directProcessNames();  // 34: 14 messaging, then 20 download clients
const std::vector<std::string>& vendorSuffixes();      // 30
const std::vector<std::string>& vendorCidrs();         // 97
const std::vector<std::string>& proxyDomains();        // 5
const std::vector<std::string>& domesticDnsCidrs();    // 4
const std::vector<std::string>& eduSuffixes();         // 1
inline constexpr const char* torrentPorts = "6881:6999";

// One entry per non-empty line; a trailing "\r" is dropped.
std::vector<std::string> splitLines(const char* data, std::size_t size);

}  // namespace talpex::xray_builtin_lists
