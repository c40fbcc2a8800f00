// One node record of the backend's node list or of the node cache: JSON
// text, then the record reader. What it reads must survive the writer
// unchanged and hash like its copy.
#include "app/core/runtime/errors.h"
#include "app/features/vpn/data/vpn_node.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace vpn_node_fuzz {

namespace {

// One record is a few hundred bytes; a whole node list has its own target.
constexpr std::size_t kMaxInput = 64 << 10;

}  // namespace

TALPEX_FUZZ_TARGET(vpn_node, data, size) {
  if (size > kMaxInput) return 0;
  VpnNode node;
  try {
    node = VpnNode::fromJson(json_read::parse(fuzz::text(data, size)));
  } catch (const FormatError&) {
    return 0;  // not JSON
  } catch (const TypeError&) {
    return 0;  // a missing key or a value of the wrong kind
  } catch (const RangeError&) {
    return 0;  // a number beyond the 64-bit range
  }
  const VpnNode again = VpnNode::fromJson(node.toJson());
  fuzz::check(again == node, "a node survives its writer");
  fuzz::check(again.hash() == node.hash(), "equal nodes hash alike");
  (void)node.toString();
  return 0;
}

}  // namespace vpn_node_fuzz
