// The domain-suffix asset (a JSON array of texts) through its loader. The
// asset ships with the program, but the loader is the reader a damaged or
// replaced installation hands it to: it must fail cleanly.
#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/config_generator.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace domain_suffixes_fuzz {

namespace {

// The shipped asset is a few KiB.
constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

TALPEX_FUZZ_TARGET(domain_suffixes, data, size) {
  if (size > kMaxInput) return 0;
  const std::string asset(fuzz::text(data, size));
  // Replacing the reader also empties the cache, so every input is read.
  ConfigGenerator::setAssetReaderForTesting([&asset](const std::string&) { return asset; });
  try {
    (void)ConfigGenerator::loadDomainSuffixesNow();
  } catch (const FormatError&) {
    // not JSON
  } catch (const TypeError&) {
    // not an array of texts
  }
  ConfigGenerator::setAssetReaderForTesting({});
  return 0;
}

}  // namespace domain_suffixes_fuzz
