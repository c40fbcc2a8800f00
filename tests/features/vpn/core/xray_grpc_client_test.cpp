// The control client's hand-written protocol-buffer encoder and readers.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/xray_grpc_client.h"
#include "app/features/vpn/core/xray_pb.h"

namespace xray_grpc_client_test {

using namespace talpex;

namespace {

// Checks the protocol-buffer code on plain byte strings, with no connection. Requests are rendered
// as hex and compared with fixed bytes. Replies are put together from small helpers that nest: ld
// wraps a payload as a field, vi writes a number field, and bytes supplies raw input the other two
// cannot form. They are then handed to the static readers, first in forms that must be accepted
// and then in cut or mistyped ones that must throw.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Unsigned, because a byte such as 0xff held in a signed char would give a negative index into
  // the digits.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Taking int lets callers write values above 0x7f, which would be a narrowing error in a list of
// signed char.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// Length-delimited field `n` holding `payload`.
std::string ld(int n, const std::string& payload) {
  Pb pb;
  // The key is the field number shifted by three, plus wire type 2: ld(1, "x") gives 0a 01 78.
  pb.varint(static_cast<std::uint64_t>(n) << 3 | 2);
  pb.varint(payload.size());
  return pb.bytes() + payload;
}

std::string vi(int n, std::uint64_t v) {
  Pb pb;
  // Wire type 0 adds nothing to the key: vi(2, 7) gives 10 07.
  pb.varint(static_cast<std::uint64_t>(n) << 3);
  pb.varint(v);
  return pb.bytes();
}

TEST(XrayGrpcEncoder, RequestsMatchTheCoresWireBytes) {
  // 0a 0a is field 1 with ten bytes, "inbound>>>"; 10 01 sets field 2 to 1, which asks for the
  // reset.
  EXPECT_EQ(hex(XrayGrpcClient::queryStatsRequest()), "0a 0a 69 6e 62 6f 75 6e 64 3e 3e 3e 10 01");
  EXPECT_EQ(hex(XrayGrpcClient::balancerInfoRequest()), "0a 04 61 75 74 6f");
  // An empty target is left out altogether, so only the balancer's name, "auto", remains.
  EXPECT_EQ(hex(XrayGrpcClient::overrideRequest("")), "0a 04 61 75 74 6f");
  EXPECT_EQ(hex(XrayGrpcClient::overrideRequest("p~n1@v4")), "0a 04 61 75 74 6f 12 07 70 7e 6e 31 40 76 34");
  Pb pb;
  // 300 splits into seven-bit groups, lowest first: 0x2c with the continuation bit is ac, then 300
  // >> 7 is 02.
  pb.varint(300);
  pb.boolean(3, false);
  pb.string(4, "");
  EXPECT_EQ(hex(pb.bytes()), "ac 02");  // no false boolean, no empty text
}

TEST(XrayGrpcReader, RepliesAsTheCoreSendsThem) {
  struct Case {
    const char* name;
    std::string reply;
    std::function<void(const std::string&)> check;
  };
  const std::string stat = ld(1, ld(1, "inbound>>>a>>>traffic>>>uplink") + vi(2, 7));
  // Keys used raw below: 0x1d is field 3 with wire type 5, so four bytes are skipped; 0x1b is
  // field 3 opening a group, where reading ends without an error. In the ten-byte varint nine 0xff
  // bytes fill 63 bits and the final 01 sets the last, giving -1.
  const std::vector<Case> cases = {
      {"empty reply", "",
       [](const std::string& r) {
         EXPECT_TRUE(XrayGrpcClient::readStats(r).empty());
         const auto info = XrayGrpcClient::readBalancerInfo(r);
         EXPECT_EQ(info.override, "");
         EXPECT_TRUE(info.principleTargets.empty());
       }},
      {"name without value, value without name, repeated name in place",
       ld(1, ld(1, "x")) + ld(1, vi(2, 5)) + ld(1, ld(1, "x") + vi(2, 9)),
       [](const std::string& r) {
         // The second "x" overwrites the value at its first position, so it stays ahead of the
         // nameless entry; a missing value counts as 0 until then.
         EXPECT_EQ(XrayGrpcClient::readStats(r), (XrayStats{{"x", 9}, {"", 5}}));
       }},
      {"wire type 5 before the fields is skipped", bytes({0x1d, 1, 2, 3, 4}) + stat,
       [](const std::string& r) {
         EXPECT_EQ(XrayGrpcClient::readStats(r), (XrayStats{{"inbound>>>a>>>traffic>>>uplink", 7}}));
       }},
      {"a group stops reading and keeps what came before", stat + bytes({0x1b}) + ld(1, ld(1, "later")),
       [](const std::string& r) { EXPECT_EQ(XrayGrpcClient::readStats(r).size(), 1u); }},
      {"ten-byte varint is a negative 64-bit value",
       ld(1, ld(1, "n") + bytes({0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})),
       [](const std::string& r) { EXPECT_EQ(XrayGrpcClient::readStats(r), (XrayStats{{"n", -1}})); }},
      {"malformed text is replaced, not rejected", ld(1, ld(1, "a\xff")),
       [](const std::string& r) { EXPECT_EQ(XrayGrpcClient::readStats(r).at(0).first, "a\xef\xbf\xbd"); }},
      {"outbound statuses in order", ld(1, ld(1, vi(1, 1) + vi(2, 120) + ld(3, "err") + ld(4, "p~a")) +
                                                ld(1, vi(2, 5) + ld(4, "p~b")) + ld(1, vi(1, 2) + ld(4, "p~c"))),
       [](const std::string& r) {
         // Only the value 1 reads as alive: p~b lacks the field and p~c sends 2, and both come out
         // false. A missing delay reads 0.
         EXPECT_EQ(XrayGrpcClient::readOutboundStatus(r),
                   (std::vector<XrayOutboundStatus>{{"p~a", true, 120}, {"p~b", false, 5}, {"p~c", false, 0}}));
       }},
      {"balancer: last override, every principle target",
       ld(1, ld(5, ld(2, "first")) + ld(5, ld(2, "second")) + ld(6, ld(1, "") + ld(1, "p~a"))),
       [](const std::string& r) {
         const auto info = XrayGrpcClient::readBalancerInfo(r);
         EXPECT_EQ(info.override, "second");
         // Unlike the override, where the last one wins, targets accumulate, and an empty one is
         // kept.
         EXPECT_EQ(info.principleTargets, (std::vector<std::string>{"", "p~a"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(c.reply);
  }
}

TEST(XrayGrpcReader, CutDataAndWrongWireTypesFail) {
  // A length past the end, a varint cut off, a skipped fixed field cut short.
  for (const std::string& cut : {ld(1, "abc").substr(0, 3), bytes({0x0a, 0x80}), bytes({0x08}), bytes({0x09, 1, 2})}) {
    // RangeError means the data ran out. For example, the first input is 0a 03 61: three bytes
    // announced, one present.
    EXPECT_THROW(XrayGrpcClient::readStats(cut), RangeError) << hex(cut);
  }
  // These replies are complete but carry the wrong wire type for a known field, hence the other
  // error type.
  EXPECT_THROW(XrayGrpcClient::readStats(vi(1, 3)), FormatError);              // varint where a message belongs
  EXPECT_THROW(XrayGrpcClient::readStats(ld(1, ld(2, "x"))), FormatError);      // message where a varint belongs
  EXPECT_THROW(XrayGrpcClient::readBalancerInfo(ld(1, vi(6, 1))), FormatError);
}

TEST(XrayGrpcClient, StatusMessagesArePercentDecodedAndTheTextFormHasNoPrefix) {
  // The plus sign stays as it is; this is not form encoding, where it would mean a space.
  EXPECT_EQ(XrayGrpcReply::percentDecode("a%25b%20%C3%A9+"), "a%b \xc3\xa9+");
  // A percent sign must be followed by two hex digits, so both a cut escape and a wrong digit
  // throw.
  EXPECT_THROW(XrayGrpcReply::percentDecode("50%"), FormatError);
  EXPECT_THROW(XrayGrpcReply::percentDecode("%zz"), FormatError);
  const XrayGrpcException e(14, "unavailable");
  EXPECT_STREQ(e.what(), "XrayGrpcException(grpc-status 14: unavailable)");
  EXPECT_EQ(e.code(), 14);
}

}  // namespace

}  // namespace xray_grpc_client_test
