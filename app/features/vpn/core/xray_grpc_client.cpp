/*
 * Makes single gRPC calls to the core's control API over plain HTTP/2 and decodes the replies.
 * Each public call builds a request and hands it to _unary, which opens a connection, runs one
 * H2Exchange under a time limit and closes the socket again. nghttp2 does the framing only:
 * H2Exchange carries bytes between session and socket, while the callbacks collect the reply. The
 * read functions then walk the protobuf fields of the reply. No connection or session outlives its
 * call.
 */
#include "app/features/vpn/core/xray_grpc_client.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/timeout.h"
#include "app/core/runtime/utf_text.h"
#include "app/features/vpn/core/loopback_connect.h"
#include "app/features/vpn/core/xray_pb.h"

namespace talpex {
namespace {

using tcp = asio::ip::tcp;
// Awaited socket operations return their error as a value instead of throwing, which lets call
// raise a SocketError with its own text.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Used for the balancer query alone; the other calls get kLimit.
constexpr auto kShortLimit = std::chrono::milliseconds(500);
constexpr auto kLimit = std::chrono::seconds(2);

// One unary exchange on an HTTP/2 client session over a connected socket.
// The session is fed by mem_recv and drained by mem_send; nothing is static.
class H2Exchange {
 public:
  explicit H2Exchange(tcp::socket& socket) : _socket(socket) {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) throw Error("HTTP/2: out of memory");
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Exchange::_onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Exchange::_onData);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Exchange::_onClose);
    // Passing this as user data is how the static callbacks find their exchange.
    const int rv = nghttp2_session_client_new(&_session, callbacks, this);
    // The session keeps its own copy of the callbacks, so the set is freed here before the result
    // is checked, on success and failure alike.
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) throw Error(std::string("HTTP/2: ") + nghttp2_strerror(rv));
  }
  ~H2Exchange() { nghttp2_session_del(_session); }
  // The session holds this object's address and is freed by the destructor, so a copy would
  // receive no callbacks and free the session twice.
  H2Exchange(const H2Exchange&) = delete;
  H2Exchange& operator=(const H2Exchange&) = delete;

  // Runs the call to the end of its stream; the reply holds what came.
  Task<void> call(const std::string& path, const std::string& authority, std::string request);
  // Sends GOAWAY as far as the socket takes it at once; never fails.
  void finish() noexcept;

  const XrayGrpcReply& reply() const { return _reply; }

 private:
  static int _onHeader(nghttp2_session*, const nghttp2_frame*, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* self);
  static int _onData(nghttp2_session*, uint8_t, int32_t stream, const uint8_t* data, size_t len, void* self);
  static int _onClose(nghttp2_session*, int32_t stream, uint32_t, void* self);
  static ssize_t _readBody(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                           nghttp2_data_source*, void* self);

  void _submit(const std::string& path, const std::string& authority);
  std::string _drain();
  void _check(ssize_t rv);

  tcp::socket& _socket;
  nghttp2_session* _session = nullptr;
  // Stays -1 until _submit has a stream id. The callbacks ignore events of other streams.
  std::int32_t _stream = -1;
  std::string _request;
  // How many bytes of _request the session has already taken.
  std::size_t _sent = 0;
  bool _closed = false;
  // An exception caught inside a callback, kept until _check can throw it again.
  std::exception_ptr _failure;
  XrayGrpcReply _reply;
};

int H2Exchange::_onHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                          const uint8_t* value, size_t valuelen, uint8_t, void* raw) {
  auto* self = static_cast<H2Exchange*>(raw);
  if (frame->hd.stream_id != self->_stream) return 0;
  // Exceptions must not pass through the C library's frames, so they are stored and reported as a
  // callback failure. Trailers arrive through this callback as well as the leading headers.
  try {
    self->_reply.takeField({reinterpret_cast<const char*>(name), namelen},
                           {reinterpret_cast<const char*>(value), valuelen});
  } catch (...) {
    self->_failure = std::current_exception();
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
  return 0;
}

int H2Exchange::_onData(nghttp2_session*, uint8_t, int32_t stream, const uint8_t* data, size_t len, void* raw) {
  auto* self = static_cast<H2Exchange*>(raw);
  if (stream != self->_stream) return 0;
  try {
    // A message may be split over several chunks, so the reply gathers them in order of arrival.
    self->_reply.takeData({reinterpret_cast<const char*>(data), len});
  } catch (...) {
    self->_failure = std::current_exception();
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
  return 0;
}

// Also fires when the peer resets the stream. The flag is only noted here, and call acts on it in
// its next round.
int H2Exchange::_onClose(nghttp2_session*, int32_t stream, uint32_t, void* raw) {
  auto* self = static_cast<H2Exchange*>(raw);
  if (stream == self->_stream) self->_closed = true;
  return 0;
}

// Feeds the request body to the session while _drain runs. A 20000-byte request with room for
// 16384 goes out as 16384 bytes and then 3616, the second with the EOF flag. Without that flag the
// request would never end and the server would keep waiting.
ssize_t H2Exchange::_readBody(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                              nghttp2_data_source*, void* raw) {
  auto* self = static_cast<H2Exchange*>(raw);
  const std::size_t n = std::min(length, self->_request.size() - self->_sent);
  std::copy_n(self->_request.data() + self->_sent, n, buf);
  self->_sent += n;
  if (self->_sent == self->_request.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

void H2Exchange::_check(ssize_t rv) {
  // Checked before the return code, because a stored exception says more than the library's
  // general callback failure.
  if (_failure) std::rethrow_exception(_failure);
  if (rv < 0) throw Error(std::string("HTTP/2: ") + nghttp2_strerror(static_cast<int>(rv)));
}

// Queues the settings frame and the request without sending anything. The library copies the
// header names and values, so the strings behind them need to last only for this call.
void H2Exchange::_submit(const std::string& path, const std::string& authority) {
  auto nv = [](std::string_view name, std::string_view value) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                      NGHTTP2_NV_FLAG_NONE};
  };
  const std::array<nghttp2_nv, 6> headers = {nv(":method", "POST"),   nv(":scheme", "http"),
                                             nv(":path", path),       nv(":authority", authority),
                                             nv("content-type", "application/grpc"), nv("te", "trailers")};
  // HTTP/2 requires the client's settings to be the first frame on a connection.
  _check(nghttp2_submit_settings(_session, NGHTTP2_FLAG_NONE, nullptr, 0));
  nghttp2_data_provider body{};
  body.read_callback = &H2Exchange::_readBody;
  // Only registers the body reader. _request must therefore be set beforehand and stay unchanged
  // until it has been sent.
  _stream = nghttp2_submit_request(_session, nullptr, headers.data(), headers.size(), &body, this);
  _check(_stream);
}

// Collects everything the session wants to send now. Each returned block is valid only until the
// next mem_send, hence the copy into one string.
std::string H2Exchange::_drain() {
  std::string out;
  for (;;) {
    const uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(_session, &data);
    _check(n);
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
}

// Alternates between draining the session to the socket and feeding it what the socket delivers.
// Draining comes first in each round, so that acknowledgements and window updates leave before the
// next read waits.
Task<void> H2Exchange::call(const std::string& path, const std::string& authority, std::string request) {
  _request = std::move(request);
  _submit(path, authority);
  std::array<char, 16384> buffer;
  for (;;) {
    const std::string out = _drain();
    if (!out.empty()) {
      auto [ec, n] = co_await asio::async_write(_socket, asio::buffer(out), kTuple);
      if (ec) throw SocketError("write to the control API failed: " + ec.message());
    }
    // Tested after the write, so frames queued while handling the last bytes still go out.
    if (_closed) co_return;
    // With the stream still open and nothing left to read or write, another read could only wait
    // in vain.
    if (!nghttp2_session_want_read(_session) && !nghttp2_session_want_write(_session)) {
      throw Error("HTTP/2: the session ended before the reply");
    }
    auto [ec, n] = co_await _socket.async_read_some(asio::buffer(buffer), kTuple);
    if (ec) throw SocketError("control API connection closed: " + ec.message());
    // The header, data and close callbacks run inside this call, and _check then throws whatever
    // they stored.
    _check(nghttp2_session_mem_recv(_session, reinterpret_cast<const uint8_t*>(buffer.data()), n));
  }
}

void H2Exchange::finish() noexcept {
  try {
    nghttp2_session_terminate_session(_session, NGHTTP2_NO_ERROR);
    const std::string out = _drain();
    boost::system::error_code ec;
    // Non-blocking, so that a full send buffer cannot delay the close.
    _socket.non_blocking(true, ec);
    if (!ec && !out.empty()) _socket.write_some(asio::buffer(out), ec);
  } catch (...) {
  }
}

// Takes path and authority by value, because call holds them by reference and needs them in this
// frame until it ends. The exchange itself must outlive the task.
Task<std::string> exchange(H2Exchange& x, std::string path, std::string authority, std::string request) {
  auto call = x.call(path, authority, std::move(request));
  co_await std::move(call);
  co_return x.reply().message();
}

std::string text(std::string_view bytes) { return utf_text::decodeLenient(bytes); }

}  // namespace

XrayGrpcClient::XrayGrpcClient(Clock& clock, std::string host, std::uint16_t port)
    : _clock(clock), _host(std::move(host)), _port(port) {}

// The limit is passed to the connect and applied afresh to the exchange, so a whole call can last
// longer than one limit.
Task<std::string> XrayGrpcClient::_unary(std::string path, std::string request, Duration limit) {
  auto connect = loopback_connect::open(_clock, _host, _port, limit);
  tcp::socket socket = co_await std::move(connect);
  boost::system::error_code ec;
  H2Exchange x(socket);
  auto call = exchange(x, std::move(path), _host + ":" + std::to_string(_port), XrayGrpcReply::frame(request));
  // The outcome is captured instead of thrown, so that the session and the socket are closed after
  // a failure too. The stored failure is thrown again below.
  auto limited = awaited::outcome(timeout::within(_clock, limit, std::move(call), std::string("control API call")));
  auto reply = co_await std::move(limited);
  x.finish();
  socket.close(ec);
  if (reply.failure) std::rethrow_exception(reply.failure);
  co_return std::move(*reply.value);
}

std::string XrayGrpcClient::queryStatsRequest() {
  Pb pb;
  pb.string(1, core_contract::inboundCounterPrefix);
  // Asks the core to reset the counters as it reads them, so each query gives the traffic since
  // the one before.
  pb.boolean(2, true);
  return pb.bytes();
}

std::string XrayGrpcClient::balancerInfoRequest() {
  Pb pb;
  pb.string(1, core_contract::balancerTag);
  return pb.bytes();
}

std::string XrayGrpcClient::overrideRequest(std::string_view target) {
  Pb pb;
  pb.string(1, core_contract::balancerTag);
  pb.string(2, target);
  return pb.bytes();
}

// Reads the repeated field 1, each entry a name and a number, and skips other fields. Protobuf may
// leave out zero values, so an entry without a number counts as 0. The entries a=5, b=7, a=9 give
// a=9, b=7.
XrayStats XrayGrpcClient::readStats(std::string_view reply) {
  XrayStats out;
  auto fields = Pb::fields(reply);
  while (auto f = fields.next()) {
    if (f->number != 1) continue;
    std::string name;
    std::int64_t value = 0;
    auto inner = Pb::fields(f->message());
    while (auto g = inner.next()) {
      if (g->number == 1) name = text(g->message());
      if (g->number == 2) value = g->varint();
    }
    const auto same = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == name; });
    if (same != out.end()) {
      same->second = value;  // a repeated name keeps its first place and the later value
    } else {
      out.emplace_back(std::move(name), value);
    }
  }
  return out;
}

// The statuses sit two levels deep, field 1 within field 1. Fields left out of a status keep the
// defaults of XrayOutboundStatus.
std::vector<XrayOutboundStatus> XrayGrpcClient::readOutboundStatus(std::string_view reply) {
  std::vector<XrayOutboundStatus> out;
  auto fields = Pb::fields(reply);
  while (auto f = fields.next()) {
    if (f->number != 1) continue;
    auto statuses = Pb::fields(f->message());
    while (auto s = statuses.next()) {
      if (s->number != 1) continue;
      XrayOutboundStatus status;
      auto inner = Pb::fields(s->message());
      while (auto g = inner.next()) {
        if (g->number == 1) status.alive = g->varint() == 1;
        if (g->number == 2) status.delay = g->varint();
        if (g->number == 3) (void)g->message();  // the last error: read, not used
        if (g->number == 4) status.tag = text(g->message());
      }
      out.push_back(std::move(status));
    }
  }
  return out;
}

// Within the balancer message, field 5 carries the override and field 6 the principle targets. The
// targets repeat and keep their order, while a repeated override is replaced by the later one.
XrayBalancerInfo XrayGrpcClient::readBalancerInfo(std::string_view reply) {
  XrayBalancerInfo info;
  auto fields = Pb::fields(reply);
  while (auto f = fields.next()) {
    if (f->number != 1) continue;
    auto balancer = Pb::fields(f->message());
    while (auto b = balancer.next()) {
      if (b->number != 5 && b->number != 6) continue;
      auto inner = Pb::fields(b->message());
      while (auto g = inner.next()) {
        if (b->number == 5 && g->number == 2) info.override = text(g->message());
        if (b->number == 6 && g->number == 1) info.principleTargets.push_back(text(g->message()));
      }
    }
  }
  return info;
}

Task<XrayStats> XrayGrpcClient::queryStats() {
  auto call = _unary(std::string(core_contract::queryStatsPath), queryStatsRequest(), kLimit);
  const std::string reply = co_await std::move(call);
  co_return readStats(reply);
}

Task<std::vector<XrayOutboundStatus>> XrayGrpcClient::getOutboundStatus() {
  // This request has no fields to set, so its message is empty.
  auto call = _unary(std::string(core_contract::outboundStatusPath), std::string(), kLimit);
  const std::string reply = co_await std::move(call);
  co_return readOutboundStatus(reply);
}

Task<XrayBalancerInfo> XrayGrpcClient::getBalancerInfo() {
  auto call = _unary(std::string(core_contract::balancerInfoPath), balancerInfoRequest(), kShortLimit);
  const std::string reply = co_await std::move(call);
  co_return readBalancerInfo(reply);
}

// The reply carries nothing that is read here; a call that does not throw counts as success.
Task<void> XrayGrpcClient::overrideBalancerTarget(std::string target) {
  auto call = _unary(std::string(core_contract::overrideTargetPath), overrideRequest(target), kLimit);
  co_await std::move(call);
}

}  // namespace talpex
