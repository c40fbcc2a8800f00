/*
 * Turns text compiled into the program into lists of strings. One macro declares the data and size
 * of each list, and a second defines an accessor that splits the text at its first call and
 * returns the same vector afterwards.
 */
#include "app/features/vpn/core/xray_builtin_lists.h"

#include <cstddef>

namespace talpex {

namespace embedded {
// The arrays are declared without a bound, so sizeof cannot measure them and each needs its own
// size symbol.
#define TALPEX_DECLARE_LIST(name)     \
  extern const char xray_##name[];    \
  extern const std::size_t xray_##name##_size;
TALPEX_DECLARE_LIST(own_process_names)
TALPEX_DECLARE_LIST(direct_process_names)
TALPEX_DECLARE_LIST(vendor_suffixes)
TALPEX_DECLARE_LIST(vendor_cidrs)
TALPEX_DECLARE_LIST(proxy_domains)
TALPEX_DECLARE_LIST(domestic_dns_cidrs)
TALPEX_DECLARE_LIST(edu_suffixes)
#undef TALPEX_DECLARE_LIST
}  // namespace embedded

namespace xray_builtin_lists {

std::vector<std::string> splitLines(const char* data, std::size_t size) {
  std::vector<std::string> out;
  std::string line;
  auto flush = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    line.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      flush();
    } else {
      line += data[i];
    }
  }
  // Keeps a last line that has no closing newline; after a closing newline the line is empty and
  // nothing is added.
  flush();
  return out;
}

// The function-local static makes the first call thread-safe, and the returned reference stays
// valid until static destruction.
#define TALPEX_LIST(fn, name)                                                                   \
  const std::vector<std::string>& fn() {                                                        \
    static const std::vector<std::string> list = splitLines(embedded::xray_##name, embedded::xray_##name##_size); \
    return list;                                                                                \
  }
TALPEX_LIST(ownProcessNames, own_process_names)
TALPEX_LIST(directProcessNames, direct_process_names)
TALPEX_LIST(vendorSuffixes, vendor_suffixes)
TALPEX_LIST(vendorCidrs, vendor_cidrs)
TALPEX_LIST(proxyDomains, proxy_domains)
TALPEX_LIST(domesticDnsCidrs, domestic_dns_cidrs)
TALPEX_LIST(eduSuffixes, edu_suffixes)
#undef TALPEX_LIST

}  // namespace xray_builtin_lists
}  // namespace talpex
