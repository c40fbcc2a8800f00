// The sealed credential file, read by the credential store under a fixed
// test key. The first byte picks what the rest is: 0, the file's bytes as
// they lie on disk (damaged or foreign seals); otherwise the plain text,
// sealed under the test key first, so that the reader of the unsealed JSON
// is reached too.
#include "app/core/runtime/errors.h"
#include "app/core/utils/credential_storage.h"
#include "fuzz/fuzz_support.h"
#include "testing/run_task.h"

using namespace talpex;

namespace credential_file_fuzz {

namespace {

// The store holds a token and a password: a few KiB.
constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

TALPEX_FUZZ_TARGET(credential_file, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const auto file = fuzz::scratch() / "credentials.sealed";
  const auto rest = fuzz::text(data + 1, size - 1);
  fuzz::plant(file, data[0] == 0 ? std::string(rest) : fuzz::testProtection()->protect(rest));
  CredentialStorage::configure(file, fuzz::testProtection());
  auto read = [](const char* key) { return testkit::runTask(fuzz::loop(), CredentialStorage::read(key)); };

  std::optional<std::string> token;
  bool readable = true;
  try {
    token = read("auth_token");
  } catch (const UnreadableProtectedData&) {
    readable = false;  // damaged or sealed under another key
  } catch (const FormatError&) {
    readable = false;  // not a JSON object of texts
  }
  if (!readable) {
    fuzz::check(!std::filesystem::exists(file), "an unreadable store is deleted");
    fuzz::check(!read("auth_token"), "the next read starts empty");
    // From here on the store is empty, the same for every such input.
  } else {
    // A write keeps the other entries and reads back; one entry more than
    // the store may hold is refused, and the store stays readable.
    bool written = true;
    try {
      testkit::runTask(fuzz::loop(), CredentialStorage::write("saved_password", "fuzz-secret"));
    } catch (const FormatError&) {
      written = false;
    }
    if (written) fuzz::check(read("saved_password") == "fuzz-secret", "a written entry reads back");
    fuzz::check(read("auth_token") == token, "a write keeps the other entries");
  }
  CredentialStorage::restoreDefaults();
  return 0;
}

}  // namespace credential_file_fuzz
