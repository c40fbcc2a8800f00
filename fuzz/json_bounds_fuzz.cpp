// JSON read under bounds, as the worker reads another user's request: the
// first three bytes pick the bounds (depth, values and names, members of one
// object), the rest is the text. Whatever the bounded parse accepts must lie
// within those bounds and equal what the unbounded parse builds; whatever it
// refuses for another reason than the bounds, the unbounded parse refuses too.
#include <algorithm>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace json_bounds_fuzz {

namespace {

constexpr std::size_t kMaxInput = 64 << 10;

struct Cost {
  std::size_t nodes = 0;    // values and member names
  std::size_t depth = 0;    // levels of arrays and objects
  std::size_t members = 0;  // the most members of one object
};

void measure(const Json& v, std::size_t level, Cost& cost) {
  ++cost.nodes;
  if (!v.is_array() && !v.is_object()) return;
  cost.depth = std::max(cost.depth, level + 1);
  if (v.is_object()) {
    cost.members = std::max(cost.members, v.size());
    cost.nodes += v.size();
  }
  for (const auto& child : v) measure(child, level + 1, cost);
}

bool isBoundsRefusal(const FormatError& e) {
  const std::string what = e.what();
  return what.find("nested deeper than") != std::string::npos ||
         what.find("values and names") != std::string::npos ||
         what.find("members at byte") != std::string::npos;
}

}  // namespace

TALPEX_FUZZ_TARGET(json_bounds, data, size) {
  if (size < 3 || size > kMaxInput) return 0;
  const json_read::Bounds bounds{
      .depth = 1u + data[0] % 16u,
      .values = 1u + data[1] % 128u,
      .members = 1u + data[2] % 32u,
  };
  const auto text = fuzz::text(data + 3, size - 3);
  Json bounded;
  try {
    bounded = json_read::parse(text, bounds);
  } catch (const FormatError& e) {
    if (isBoundsRefusal(e)) return 0;
    bool unboundedReads = true;
    try {
      (void)json_read::parse(text);
    } catch (const FormatError&) {
      unboundedReads = false;
    }
    fuzz::check(!unboundedReads, "text refused for another reason than its bounds reads unbounded");
    return 0;
  }
  Cost cost;
  measure(bounded, 0, cost);
  fuzz::check(cost.depth <= bounds.depth, "accepted text nests within the depth bound");
  fuzz::check(cost.nodes <= bounds.values, "accepted text holds no more values than its bound");
  fuzz::check(cost.members <= bounds.members, "accepted objects hold no more members than their bound");
  fuzz::check(bounded == json_read::parse(text), "the bounded parse builds what the unbounded one builds");
  return 0;
}

}  // namespace json_bounds_fuzz
