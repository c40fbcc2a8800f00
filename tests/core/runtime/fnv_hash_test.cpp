// 64-bit FNV-1a and its signed hex text.
#include <gtest/gtest.h>

#include "app/core/runtime/fnv_hash.h"

namespace fnv_hash_test {

using namespace talpex;

TEST(FnvHash, SignedHexTable) {
  // Empty input mixes in no byte, so the result is FNV's 64-bit starting value.
  EXPECT_EQ(fnv_hash::fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv_hash::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv_hash::fnv1a64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(fnv_hash::signedHex(0), "0");
  EXPECT_EQ(fnv_hash::signedHex(0x1f), "1f");
  EXPECT_EQ(fnv_hash::signedHex(0x7fffffffffffffffULL), "7fffffffffffffff");
  // The top bit makes the value negative; this is the lowest one, whose magnitude does not fit a
  // signed 64-bit integer.
  EXPECT_EQ(fnv_hash::signedHex(0x8000000000000000ULL), "-8000000000000000");
  EXPECT_EQ(fnv_hash::signedHex(0xffffffffffffffffULL), "-1");
  EXPECT_EQ(fnv_hash::signedHex(0xcbf29ce484222325ULL), "-340d631b7bdddcdb");
}

}  // namespace fnv_hash_test
