#pragma once

#include <memory>

#include <boost/asio/ssl/context.hpp>

namespace talpex {

// The TLS client context of the backend: every backend socket (request
// client, edge channels, mirrors) is made on the shared one, so the roots
// added at start are trusted everywhere. Peers are verified against the
// system's trusted roots plus those added by TrustedRoots; TLS 1.2 is the
// least version. Sockets set their own SNI and host-name check. A context
// reads the system's roots at its first certificate check, not when it is
// made (the shared one is made at start, before the first window frame).
class TlsContext {
 public:
  // The process's context, made on first use. Set it up (TrustedRoots) on
  // the engine loop before any network use.
  static boost::asio::ssl::context& shared();

  // A new context with the same settings, for tests and for callers that
  // must not share roots. Throws boost::system::system_error when OpenSSL
  // cannot make one.
  static std::unique_ptr<boost::asio::ssl::context> makeClient();
};

}  // namespace talpex
