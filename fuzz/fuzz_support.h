#pragma once

#include <memory>

// Shared pieces of the fuzz targets. Each target is one entry
// (TALPEX_FUZZ_TARGET) that hands the bytes to a reader of the product and
// swallows only the errors that reader documents; anything else escaping, a
// broken invariant (fuzz::check) or a sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/core/runtime/asio.h"
#include "app/platform/linux/linux_data_protection.h"

// A target's entry: TALPEX_FUZZ_TARGET(<reader>, data, size) { ... return 0; }.
// The replay (fuzz/replay_main.cpp) compiles every target into one program,
// so there each entry is a function of its own, registered under the
// reader's name. Under libFuzzer (TALPEX_LIBFUZZER, scripts/fuzz) it is the
// one LLVMFuzzerTestOneInput of the target's own program.
#ifndef TALPEX_LIBFUZZER
#define TALPEX_FUZZ_TARGET(reader, data, size)                                         \
  int reader##_entry(const std::uint8_t* data, std::size_t size);                      \
  [[maybe_unused]] const bool reader##_registered =                                    \
      ::talpex::fuzz::registerTarget(#reader, &reader##_entry);                        \
  int reader##_entry(const std::uint8_t* data, std::size_t size)
#else
#define TALPEX_FUZZ_TARGET(reader, data, size) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

// TALPEX_FUZZ_MAX_LEN(bytes), once in a target whose reader takes fewer
// bytes than libFuzzer's longest input by default (4 KiB): under libFuzzer
// it makes the fuzzer make none longer, since each run of one would count
// without testing anything (a -max_len of the command line still wins).
#ifdef TALPEX_LIBFUZZER
#define TALPEX_FUZZ_MAX_LEN(bytes)                                 \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { \
    ::talpex::fuzz::defaultMaxLen(argc, argv, bytes);              \
    return 0;                                                      \
  }
#else
#define TALPEX_FUZZ_MAX_LEN(bytes)
#endif

namespace talpex::fuzz {

// Puts "-max_len=<bytes>" first among libFuzzer's arguments, so that a
// later one given by the caller overrides it.
void defaultMaxLen(int* argc, char*** argv, std::size_t bytes);

using Target = int (*)(const std::uint8_t* data, std::size_t size);

// The replay's table of targets (fuzz/replay_main.cpp); true, for a static's
// initialiser.
bool registerTarget(const char* reader, Target target);

// The input bytes as they came, without any UTF-8 check.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts with `what` unless `ok`: the reader broke one of its own promises.
void check(bool ok, const char* what);

// One loop for the whole process, for the targets that run the product's
// tasks (testkit::runTask): made once instead of per task and input.
asio::io_context& loop();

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
