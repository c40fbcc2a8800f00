#pragma once

#include <memory>

// Shared pieces of the fuzz targets. Each target is one
// LLVMFuzzerTestOneInput that hands the bytes to a reader of the product and
// swallows only the errors that reader documents; anything else escaping, a
// broken invariant (fuzz::check) or a sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/platform/linux/linux_data_protection.h"

namespace talpex::fuzz {

// The input bytes as they came, without any UTF-8 check.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts with `what` unless `ok`: the reader broke one of its own promises.
void check(bool ok, const char* what);

// A folder for the targets that read files, made once per process under
// $TMPDIR (scripts/fuzz points it at /dev/shm) and removed at exit.
const std::filesystem::path& scratch();

// Replaces `path` with `bytes` (a plain write: the reader, not the writer,
// is under test).
void plant(const std::filesystem::path& path, std::string_view bytes);

// Data protection under a fixed, made-up 32-byte key in scratch(), so that
// sealed inputs in the corpus open on every machine.
std::shared_ptr<const DataProtection> testProtection();

}  // namespace talpex::fuzz
