#pragma once

#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/edge/oob/edge_oob_fallback.h"
#include "app/core/runtime/clock.h"

namespace talpex::edge_oob_http_get {

// The limits of one signed-list download.
struct Limits {
  Duration connect = std::chrono::seconds(3);
  Duration open = std::chrono::seconds(8);  // writing the request
  Duration head = std::chrono::seconds(8);
  Duration body = std::chrono::seconds(8);  // the whole body, once the head is in
};

// GETs `url` with a fresh plain client (system resolver, `tls` trust, no
// proxy, no edge dialling) and answers the body of a 200 reply when it is
// strict UTF-8; nullopt for any other status (its body read and dropped),
// invalid UTF-8, any error or time-out. The client is closed forcibly in
// every case. Never throws. `tls` must outlive the call.
Task<std::optional<std::string>> get(Executor executor, asio::ssl::context& tls, Clock& clock, std::string url,
                                     Limits limits = {});

// The download routine EdgeOobFallback takes.
EdgeOobHttpGet make(Executor executor, asio::ssl::context& tls, Clock& clock, Limits limits = {});

}  // namespace talpex::edge_oob_http_get
