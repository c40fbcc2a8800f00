// Error texts, JSON readers, base64, UTF helpers, splitting and the log time stamp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/text_split.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/runtime/utf_text.h"

namespace runtime_text_test {

using namespace talpex;

// text() carries the prefix of the error's kind and what() gives the same, while message() is the
// bare text, for callers that add their own wording.
TEST(Errors, TextFormsCarryTheirPrefixes) {
  EXPECT_EQ(Error("x").text(), "Exception: x");
  EXPECT_EQ(StateError("x").text(), "Bad state: x");
  EXPECT_EQ(std::string(StateError("x").what()), "Bad state: x");
  EXPECT_EQ(StateError("x").message(), "x");
  EXPECT_EQ(TimeoutError("t").text(), "TimeoutException: t");
  // The duration is written as hours:minutes:seconds with six fraction digits, so 12000 ms reads
  // 0:00:12.000000. Without a duration the "after" part is dropped.
  EXPECT_EQ(TimeoutError("t", std::chrono::milliseconds(12000)).text(),
            "TimeoutException after 0:00:12.000000: t");
  // An exception from outside this error family has no prefix to show, so its what() is passed on
  // as it is.
  EXPECT_EQ(errors::describe(std::make_exception_ptr(std::runtime_error("raw"))), "raw");
}

TEST(JsonRead, RequiredAndOptionalReadersFailOnMissingOrWrongType) {
  // Holds one field per type, plus null, and a list whose second element has the wrong type.
  const Json obj = json_read::parse(R"({"s":"a","i":3,"f":1.9,"b":true,"n":null,"l":["x","y"],"bad":["x",1]})");
  EXPECT_EQ(json_read::requireString(obj, "s"), "a");
  EXPECT_EQ(json_read::requireInt(obj, "i"), 3);
  // 1.9 is not quietly cut to 1. A caller that accepts the loss has to ask for it with
  // requireTruncatedInt.
  EXPECT_THROW(json_read::requireInt(obj, "f"), TypeError);
  EXPECT_EQ(json_read::requireTruncatedInt(obj, "f"), 1);
  EXPECT_TRUE(json_read::requireBool(obj, "b"));
  EXPECT_THROW(json_read::requireString(obj, "n"), TypeError);
  EXPECT_THROW(json_read::requireString(obj, "missing"), TypeError);
  EXPECT_THROW(json_read::requireString(obj, "i"), TypeError);
  // For the optional readers null and missing are the same, no value. A value of the wrong type is
  // still an error, as the optBool line shows.
  EXPECT_EQ(json_read::optString(obj, "n"), std::nullopt);
  EXPECT_EQ(json_read::optString(obj, "missing"), std::nullopt);
  EXPECT_THROW(json_read::optBool(obj, "s"), TypeError);
  EXPECT_EQ(json_read::requireStringList(obj, "l"), (std::vector<std::string>{"x", "y"}));
  // One wrong element fails the whole list; the good ones before it are not returned.
  EXPECT_THROW(json_read::requireStringList(obj, "bad"), TypeError);
  // Looking up a name in something that is not an object is a type error too, not a missing field.
  EXPECT_THROW(json_read::requireString(Json::array(), "s"), TypeError);
  EXPECT_THROW(json_read::parse("{\"a\":"), FormatError);
}

// Writing, copying and comparing a value recurse per level, so a deeply
// nested input (a damaged preferences file) must be refused when parsed.
TEST(JsonRead, NestingBeyondTheLimitIsRefusedWhereTheParserStops) {
  const auto nested = [](std::size_t levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
  };
  // Exactly maxDepth levels must still pass, which fixes the limit as inclusive.
  const Json deepest = json_read::parse(nested(json_read::maxDepth, '[', ']'));
  // Copies and writes the deepest accepted value, the two recursive steps the limit protects. Each
  // level writes one opening and one closing bracket, hence twice the depth.
  EXPECT_EQ(Json(deepest).dump().size(), 2 * json_read::maxDepth);
  try {
    json_read::parse(R"({"a":)" + nested(200000, '[', ']') + "}");
    FAIL() << "a 200000-level value was parsed";
  } catch (const FormatError& e) {
    // The object is level 1 and its first five bytes are {"a": so the 511 brackets up to byte 516
    // reach level 512, and the one at byte 517 is the first too deep. The parse stops there and
    // does not read the rest.
    EXPECT_STREQ(e.what(), "FormatException: JSON nested deeper than 512 levels at byte 517");
  }
  // Brackets inside texts (also after an escaped quote) are not levels.
  const std::string inText = R"({"t":"\"[[)" + std::string(1000, '{') + R"("})";
  // The text holds one quote, two square brackets and 1000 braces, 1003 characters, far more than
  // the level limit.
  EXPECT_EQ(json_read::parse(inText)["t"].get<std::string>().size(), 1003u);
  EXPECT_THROW(json_read::parse(std::string(600, '[')), FormatError);
}

// A reader of another user's text bounds what the parse may build: every
// place a value or name may begin counts, texts count as one whatever they hold.
TEST(JsonRead, BoundsOfValuesMembersAndDepthHoldExactly) {
  // Small limits, so that each row can reach one of them exactly or pass it by one.
  const json_read::Bounds bounds{.depth = 3, .values = 8, .members = 2};
  struct Case {
    std::string text;
    std::string failure;  // "" = parsed
  };
  // The outer array counts as a value, so seven numbers make eight and an eighth makes nine. The
  // count rises at the comma that opens a new place, which is why byte 15 is named and not byte
  // 16, where the 8 stands. In the same way the third member is counted at its colon, byte 18.
  const std::vector<Case> cases = {
      {R"([1,2,3,4,5,6,7])", ""},
      {R"([1,2,3,4,5,6,7,8])", "JSON holds more than 8 values and names at byte 15"},
      {R"({"a":{"b":1},"c":2})", ""},
      {R"({"a":[],"b":1,"c":2})", "JSON object holds more than 2 members at byte 18"},
      {R"([[[1]]])", ""},
      {R"([[[[1]]]])", "JSON nested deeper than 3 levels at byte 4"},
      {R"(["[[[[,,,,::::","{\"}}}}"])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      json_read::parse(c.text, bounds);
      // Reached only when the parse succeeded, so a row that names a failure fails here.
      EXPECT_EQ(c.failure, "");
    } catch (const FormatError& e) {
      EXPECT_EQ(e.message(), c.failure);
    }
  }
}

TEST(JsonNumber, ConversionsAreRangeCheckedWithoutUndefinedBehaviour) {
  EXPECT_EQ(json_number::truncateToInt64(-1.9), -1);
  // The largest 64-bit integer is about 9.223e18, so 9.2e18 fits and 9.3e18 does not. Converting a
  // double outside the range is undefined behaviour in C++, so the check has to come before the
  // cast.
  EXPECT_EQ(json_number::truncateToInt64(9.2e18), 9200000000000000000LL);
  EXPECT_THROW(json_number::truncateToInt64(9.3e18), RangeError);
  EXPECT_THROW(json_number::truncateToInt64(1e300), RangeError);
  // NaN makes each ordered comparison false, so a check written as "too small or too large" would
  // let it through.
  EXPECT_THROW(json_number::truncateToInt64(std::nan("")), RangeError);
  // The lower limit is -2^63, which a double holds exactly, so it must be accepted; the upper
  // limit has no such exact double.
  EXPECT_EQ(json_number::truncateToInt64(-9223372036854775808.0), INT64_MIN);
  // 2^64-1 is readable as an unsigned number, so the parse succeeds and the refusal comes from
  // requireInt, which must not wrap it to -1. 1e400 is beyond a double and already fails in the
  // parser.
  const Json huge = json_read::parse(R"({"u":18446744073709551615})");
  EXPECT_THROW(json_read::parse("[1e400]"), FormatError);
  EXPECT_THROW(json_read::requireInt(huge, "u"), RangeError);
  // 65535 is the highest port; a plain cast to 16 bits would turn 65536 into 0.
  EXPECT_THROW(json_number::toPort(65536), RangeError);
  EXPECT_EQ(json_number::toPort(443), 443);
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  // The length is given because the first byte is zero, which would end the text if it were read
  // as a C string.
  const std::string bytes("\x00\xff\x10hello\xfb", 9);
  EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes);
  EXPECT_EQ(base64::decodeUrl(base64::encodeUrlNoPadding(bytes)), bytes);
  EXPECT_EQ(base64::encode("f"), "Zg==");
  // These two bytes give the 6-bit values 62, 63 and 60. The first two are where the alphabets
  // differ, - and _ here against + and / in the plain form.
  EXPECT_EQ(base64::encodeUrl("\xfb\xff"), "-_8=");
  // The URL decoder takes text without padding, the plain decoder does not.
  EXPECT_EQ(base64::decodeUrl("Zg"), "f");
  EXPECT_THROW(base64::decode("Zg"), FormatError);        // no padding
  // Two characters carry 12 bits for one byte, and the spare four must be zero. g is 32, with the
  // low four clear; h is 33 and sets one, so accepting it would give the same byte two spellings.
  EXPECT_THROW(base64::decode("Zh=="), FormatError);      // stray bits
  EXPECT_THROW(base64::decode("-_8="), FormatError);      // url alphabet
  EXPECT_THROW(base64::decode("Z=g="), FormatError);      // padding inside
  EXPECT_THROW(base64::decodeUrl("Zg=A"), FormatError);
  // A single character carries six bits, too few for a byte.
  EXPECT_THROW(base64::decodeUrl("A"), FormatError);
}

TEST(UtfText, StrictUtf8AndUtf16Units) {
  EXPECT_TRUE(utf_text::isValidUtf8("h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"));
  EXPECT_FALSE(utf_text::isValidUtf8("\xc0\xaf"));           // overlong
  EXPECT_FALSE(utf_text::isValidUtf8("\xed\xa0\x80"));       // surrogate
  EXPECT_FALSE(utf_text::isValidUtf8("\xf4\x90\x80\x80"));   // above U+10FFFF
  EXPECT_FALSE(utf_text::isValidUtf8("\xe4\xb8"));           // cut short
  // U+1F600 lies above U+FFFF and takes two UTF-16 units, so with the a the length is 3, although
  // the text has five bytes.
  EXPECT_EQ(utf_text::utf16Length("a\xf0\x9f\x98\x80"), 3u);
  // A limit of 2 would fall between the two halves of the pair, so the prefix ends before the
  // character; with 3 it fits whole.
  EXPECT_EQ(utf_text::utf16Prefix("a\xf0\x9f\x98\x80z", 2), "a");
  EXPECT_EQ(utf_text::utf16Prefix("a\xf0\x9f\x98\x80z", 3), "a\xf0\x9f\x98\x80");
  // U+FF61 sorts after U+1F600 in code points but before it in UTF-16 units.
  EXPECT_LT(utf_text::compareUtf16("\xf0\x9f\x98\x80", "\xef\xbd\xa1"), 0);
  EXPECT_EQ(utf_text::fromUtf16(utf_text::toUtf16("\xe4\xb8\xad\xf0\x9f\x98\x80")), "\xe4\xb8\xad\xf0\x9f\x98\x80");
}

TEST(UtfText, UnicodeTrimRemovesTheWhiteSpaceSetAndKeepsMalformedBytes) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  // The literals are split before the b because a hex escape takes in as many hex digits as
  // follow, and b is one.
  const Case cases[] = {
      {"\xe3\x80\x80 a\xc2\xa0" "b\xc2\xa0\n", "a\xc2\xa0" "b"},  // U+3000 and U+00A0 at the ends, U+00A0 inside
      {"\xef\xbb\xbf\xe2\x80\xa8\t\r\n", ""},                   // U+FEFF, U+2028 and ASCII controls only
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},                       // U+200B is no white space
      {"\xff x \xff", "\xff x \xff"},                           // a malformed byte is kept and stops the trim
      {" \xe4\xb8", "\xe4\xb8"},                                // so is a character cut short
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf_text::trimUnicode(c.text), c.trimmed) << c.text;
    // Blank means nothing is left after trimming, so the empty text is blank and a lone malformed
    // byte would not be.
    EXPECT_EQ(utf_text::isBlank(c.text), std::string(c.trimmed).empty()) << c.text;
  }
  // The result is the length in bytes of the white space at that index, 3 for U+3000, and 0 where
  // there is none. An index at the very end is allowed and gives 0.
  EXPECT_EQ(utf_text::spaceLengthAt("a\xe3\x80\x80", 1), 3u);
  EXPECT_EQ(utf_text::spaceLengthAt("a\xe3\x80\x80", 0), 0u);
  EXPECT_EQ(utf_text::spaceLengthAt("a\xe3\x80", 1), 0u);  // cut short
  EXPECT_EQ(utf_text::spaceLengthAt("a", 1), 0u);
}

TEST(TextSplit, EveryPartBetweenSeparatorsIsKeptEmptyOnesToo) {
  using Parts = std::vector<std::string_view>;
  // There is one part more than there are separators: "a:b:" has two and gives three parts, and
  // the empty text has none and gives one empty part.
  const std::vector<std::pair<std::string_view, Parts>> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a:b", {"a", "b"}},
      {":", {"", ""}},
      {"0::/system.slice", {"0", "", "/system.slice"}},
      {"a:b:", {"a", "b", ""}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(text_split::at(text, ':'), parts) << text;
}

TEST(TimeStamp, MicrosecondDigitsOnlyWhenNotZero) {
  // With UTC as the local zone the expected texts do not depend on where the test runs.
  setenv("TZ", "UTC", 1);
  tzset();
  using namespace std::chrono;
  const WallTime base = time_stamp::fromEpochMs(1797267047123);  // 2026-12-14T16:50:47.123Z
  EXPECT_EQ(time_stamp::localIso8601(base), "2026-12-14T16:50:47.123");
  // 123 ms and 456 microseconds are written together as .123456; without the remainder only three
  // digits appear, even when they are .000.
  EXPECT_EQ(time_stamp::localIso8601(base + microseconds(456)), "2026-12-14T16:50:47.123456");
  EXPECT_EQ(time_stamp::localIso8601(time_stamp::fromEpochMs(0)), "1970-01-01T00:00:00.000");
  EXPECT_EQ(time_stamp::toEpochMs(base), 1797267047123);
}

}  // namespace runtime_text_test
