// The control client's reply reader on its own: DATA in any pieces, and the bounds.
#include "app/features/vpn/core/xray_grpc_reply.h"

#include <gtest/gtest.h>

namespace xray_grpc_reply_test {

using namespace talpex;

namespace {

TEST(XrayGrpcReply, AMessageInPiecesIsUnframedAndTheBoundsHoldExactly) {
  XrayGrpcReply reply;
  const std::string framed = XrayGrpcReply::frame("abc") + "trailing bytes of a second message";
  for (char c : framed) reply.takeData(std::string_view(&c, 1));
  reply.takeField("grpc-status", "0");
  EXPECT_EQ(reply.message(), "abc");

  XrayGrpcReply fields;
  const std::string value(XrayGrpcReply::maxFieldBytes - 4, 'v');
  fields.takeField("name", value);  // exactly at the bound
  EXPECT_THROW(fields.takeField("x", ""), RangeError);

  XrayGrpcReply body;
  body.takeData(std::string(XrayGrpcReply::maxBodyBytes, '\0'));  // exactly at the bound
  EXPECT_THROW(body.takeData("x"), RangeError);
}

}  // namespace

}  // namespace xray_grpc_reply_test
