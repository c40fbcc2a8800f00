#pragma once

#include <memory>
#include <string>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "app/core/runtime/asio.h"

namespace talpex {

using TcpSocket = asio::ip::tcp::socket;
using TlsStream = asio::ssl::stream<TcpSocket>;

// A connected byte stream under one HTTP connection: a plain TCP socket or a
// TLS stream over one. Whoever made it (a connection factory) hands it over
// whole; the client only reads, writes and closes it. Models Asio's
// AsyncReadStream and AsyncWriteStream, so Beast reads and writes it.
class HttpStream {
 public:
  using executor_type = Executor;

  explicit HttpStream(std::unique_ptr<TcpSocket> socket) : _stream(std::move(socket)) {}
  explicit HttpStream(std::unique_ptr<TlsStream> tls) : _stream(std::move(tls)) {}

  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  executor_type get_executor() { return tcp().get_executor(); }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    if (auto* tls = std::get_if<1>(&_stream)) return (*tls)->async_read_some(buffers, std::forward<Token>(token));
    return std::get<0>(_stream)->async_read_some(buffers, std::forward<Token>(token));
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    if (auto* tls = std::get_if<1>(&_stream)) return (*tls)->async_write_some(buffers, std::forward<Token>(token));
    return std::get<0>(_stream)->async_write_some(buffers, std::forward<Token>(token));
  }

  bool isTls() const noexcept { return _stream.index() == 1; }
  TcpSocket& tcp() {
    if (auto* tls = std::get_if<1>(&_stream)) return (*tls)->next_layer();
    return *std::get<0>(_stream);
  }
  bool isOpen() { return tcp().is_open(); }

  // Closes the TCP socket at once (no TLS close_notify): pending reads and
  // writes end with operation_aborted. Never throws.
  void close() noexcept {
    boost::system::error_code ignored;
    tcp().shutdown(TcpSocket::shutdown_both, ignored);
    tcp().close(ignored);
  }

  // True when the peer has closed or sent something while the connection sat
  // idle: such a pooled connection cannot carry another request.
  bool isStaleWhileIdle();

  // What the factory says about the route of this connection (the edge
  // layer: the id of the channel that carried it). Responses and errors of
  // requests on it carry the same text.
  void setTag(std::string tag) { _tag = std::move(tag); }
  const std::string& tag() const noexcept { return _tag; }

 private:
  std::variant<std::unique_ptr<TcpSocket>, std::unique_ptr<TlsStream>> _stream;
  std::string _tag;
};

}  // namespace talpex
