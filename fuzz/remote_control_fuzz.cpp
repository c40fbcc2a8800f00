// The control block of a /subscription answer: JSON text, then the block
// reader. It never fails; it gives a block exactly for an object, and a
// field only where the key holds a number (an integer one as it is).
#include "app/core/runtime/errors.h"
#include "app/features/vpn/control/remote_control.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace remote_control_fuzz {

namespace {

// The block is four numbers; anything much larger is no answer of the backend.
constexpr std::size_t kMaxInput = 16 << 10;

void checkField(const Json& value, const char* key, const std::optional<std::int64_t>& field) {
  const Json* v = json_read::find(value, key);
  if (!v || !v->is_number()) {
    fuzz::check(!field, "a field only for a number");
    return;
  }
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    fuzz::check(field == v->get<std::int64_t>(), "an integer is read as it is");
  }
}

}  // namespace

TALPEX_FUZZ_TARGET(remote_control, data, size) {
  if (size > kMaxInput) return 0;
  Json value;
  try {
    value = json_read::parse(fuzz::text(data, size));
  } catch (const FormatError&) {
    return 0;  // not JSON
  }
  const auto block = RemoteControl::tryParse(value);
  fuzz::check(block.has_value() == value.is_object(), "a block exactly for an object");
  if (!block) return 0;
  checkField(value, "serverTime", block->serverTime);
  checkField(value, "jitterSeconds", block->jitterSeconds);
  checkField(value, "nodesVersion", block->nodesVersion);
  checkField(value, "reconnectBefore", block->reconnectBefore);
  return 0;
}

}  // namespace remote_control_fuzz
