// The backend's envelope and deep JSON equality.
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/core/api/api_response.h"
#include "app/core/runtime/json_deep.h"

namespace api_response_test {

using namespace talpex;

namespace {

// Converter for tests that want the data member back as plain Json, so that fromJson is exercised
// without any typed conversion.
Json identity(const Json& v) { return v; }

}  // namespace

TEST(ApiResponse, ReadsTheEnvelopeAndTruncatesTheCode) {
  // The fractional code 200.7 is cut to 200, not rounded to 201 or rejected.
  const auto r = ApiResponse<Json>::fromJson(json_read::parse(R"({"code":200.7,"message":"ok","data":{"a":1}})"),
                                             identity);
  EXPECT_EQ(r.code(), 200);
  EXPECT_EQ(r.message(), "ok");
  ASSERT_TRUE(r.data());
  EXPECT_EQ((*r.data())["a"], 1);
  // The type name between the angle brackets is the text passed in by the caller. It is not
  // derived from the template argument.
  EXPECT_EQ(r.toString("Map"), R"(ApiResponse<Map>(code: 200, message: ok, data: {"a":1}))");

  // An explicit null and an absent data member both give an empty optional, so a caller can't tell
  // them apart.
  for (const char* noData : {R"({"code":200,"message":"ok","data":null})", R"({"code":200,"message":"ok"})"}) {
    EXPECT_FALSE(ApiResponse<Json>::fromJson(json_read::parse(noData), identity).data()) << noData;
  }
}

TEST(ApiResponse, ABodyWithoutCodeOrMessageIsNoEnvelope) {
  // Both members are required with their own types. Nothing is coerced, so the text "200" does not
  // count as a code, and a top-level array fails with the same TypeError.
  for (const char* bad : {R"({"code":200})", R"({"message":"ok"})", R"({"code":"200","message":"ok"})",
                          R"({"code":200,"message":5})", R"([1,2])"}) {
    EXPECT_THROW(ApiResponse<Json>::fromJson(json_read::parse(bad), identity), TypeError) << bad;
  }
}

TEST(ApiResponse, MapsCompareAndHashInAnyKeyOrder) {
  const auto a = ApiResponse<Json>::fromJson(
      json_read::parse(R"({"code":200,"message":"ok","data":{"x":1,"y":{"p":[1,2],"q":null}}})"), identity);
  // Same content as a, with the keys swapped at both levels and x written as 1.0, so equality must
  // ignore key order and compare numbers by value.
  const auto b = ApiResponse<Json>::fromJson(
      json_read::parse(R"({"message":"ok","data":{"y":{"q":null,"p":[1,2]},"x":1.0},"code":200})"), identity);
  const auto listOrder = ApiResponse<Json>::fromJson(
      json_read::parse(R"({"code":200,"message":"ok","data":{"x":1,"y":{"p":[2,1],"q":null}}})"), identity);
  EXPECT_EQ(a, b);
  // Equal values must hash alike or unordered containers would miss them. The hash therefore can't
  // depend on key order or on whether 1 was stored as an integer or a float.
  EXPECT_EQ(std::hash<ApiResponse<Json>>{}(a), std::hash<ApiResponse<Json>>{}(b));
  EXPECT_NE(a, listOrder) << "lists compare in order";
  EXPECT_NE(a, ApiResponse<Json>(201, "ok", a.data()));
  EXPECT_NE(a, ApiResponse<Json>(200, "ok"));

  // The first object is a subset of the second, so a comparison that only looked up the left
  // side's keys would wrongly call them equal.
  EXPECT_FALSE(json_deep::equals(Json{{"a", 1}}, Json{{"a", 1}, {"b", 2}}));
  EXPECT_FALSE(json_deep::equals(Json("1"), Json(1)));
  // Both numbers have the same 64 bits. A comparison that casts one side to the other's signedness
  // would find them equal.
  EXPECT_FALSE(json_deep::equals(Json(-1), Json(static_cast<std::uint64_t>(18446744073709551615ull))));
}

TEST(ApiResponse, TypedDataUsesTheConverter) {
  // Code 0 and an empty message still make a valid envelope; only their presence and type matter.
  const auto r = ApiResponse<std::string>::fromJson(json_read::parse(R"({"code":0,"message":"","data":{"t":"x"}})"),
                                                    [](const Json& v) { return json_read::requireString(v, "t"); });
  EXPECT_EQ(r.data(), "x");
  // Here the envelope itself is well formed and the data is a number that the converter can't
  // read, so the TypeError has to come out through fromJson.
  EXPECT_THROW(ApiResponse<std::string>::fromJson(json_read::parse(R"({"code":0,"message":"","data":5})"),
                                                 [](const Json& v) { return json_read::requireString(v, "t"); }),
               TypeError);
}

}  // namespace api_response_test
