// A unary reply of the proxy core's control API around its protobuf
// message, as the control client reads it: the header and trailer fields of
// the call's stream (grpc-status, percent-encoded grpc-message), the DATA
// bytes with their length-prefixed message and compressed flag, and the
// message through one of the reply readers. The first byte picks the reader
// and how DATA is split into pieces; then come "name:value" lines up to an
// empty line, and the DATA bytes. A status, a compressed message or a bad
// escape is an XrayGrpcException or FormatError, a length past the end a
// RangeError; nothing else may escape.
#include <algorithm>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/xray_grpc_client.h"
#include "app/features/vpn/core/xray_grpc_reply.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace grpc_frame_fuzz {

namespace {

// The field limit and a body large enough for every reply shape.
constexpr std::size_t kMaxInput = XrayGrpcReply::maxFieldBytes + (1 << 20);

void takeFields(XrayGrpcReply& reply, std::string_view head) {
  while (!head.empty()) {
    const auto end = std::min(head.find('\n'), head.size());
    const auto line = head.substr(0, end);
    head.remove_prefix(std::min(end + 1, head.size()));
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      reply.takeField(line, {});
    } else {
      reply.takeField(line.substr(0, colon), line.substr(colon + 1));
    }
  }
}

void read(std::uint8_t reader, const std::string& message) {
  switch (reader % 4) {
    case 0: (void)XrayGrpcClient::readStats(message); break;
    case 1: (void)XrayGrpcClient::readOutboundStatus(message); break;
    case 2: (void)XrayGrpcClient::readBalancerInfo(message); break;
    default: break;
  }
}

}  // namespace

TALPEX_FUZZ_TARGET(grpc_frame, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const std::uint8_t mode = data[0];
  auto rest = fuzz::text(data + 1, size - 1);
  const auto split = rest.find("\n\n");
  const auto head = rest.substr(0, split);
  auto body = split == std::string_view::npos ? std::string_view() : rest.substr(split + 2);
  // DATA frames come in pieces of any size; 1 to 64 bytes here, or whole.
  const std::size_t piece = (mode >> 2) == 0 ? body.size() + 1 : (mode >> 2);
  try {
    XrayGrpcReply reply;
    takeFields(reply, head);
    std::size_t given = 0;
    while (!body.empty()) {
      const auto part = body.substr(0, piece);
      reply.takeData(part);
      given += part.size();
      body.remove_prefix(part.size());
    }
    const std::string message = reply.message();
    fuzz::check(message.size() + 5 <= given || message.empty(), "the message lies inside the body");
    read(mode, message);
  } catch (const XrayGrpcException&) {
    return 0;  // a status other than 0, none, or a compressed message
  } catch (const RangeError&) {
    return 0;  // a length past the end, or a bound passed
  } catch (const FormatError&) {
    return 0;  // a broken escape, or another wire type than the reader's
  }
  return 0;
}

}  // namespace grpc_frame_fuzz
