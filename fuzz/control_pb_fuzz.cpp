// A reply of the proxy core's control API as the control client reads it:
// protocol-buffer fields, read lazily, with nested messages read the same
// way. A length or varint past the end is a RangeError, a wrong wire type a
// FormatError; nothing else may escape, and the walk always ends.
#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/xray_pb.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace control_pb_fuzz {

namespace {

// The client refuses bodies above 16 MiB; a reply of this size covers the
// shapes (stats lists, observatory results, balancer info).
constexpr std::size_t kMaxInput = 1 << 20;
constexpr int kMaxDepth = 4;

void walk(std::string_view message, int depth) {
  auto fields = Pb::fields(message);
  while (auto field = fields.next()) {
    if (field->bytes) {
      fuzz::check(field->bytes->size() <= message.size(), "a field lies inside its message");
      if (depth < kMaxDepth) walk(field->message(), depth + 1);
    } else {
      (void)field->varint();
    }
  }
}

}  // namespace

TALPEX_FUZZ_TARGET(control_pb, data, size) {
  if (size > kMaxInput) return 0;
  try {
    walk(fuzz::text(data, size), 0);
  } catch (const RangeError&) {
    return 0;  // cut short
  } catch (const FormatError&) {
    return 0;  // another wire type where a message or varint belongs
  }
  return 0;
}

}  // namespace control_pb_fuzz
