#pragma once

#include <optional>
#include <string_view>

#include "app/core/api/edge/edge_response_guard.h"
#include "app/core/api/http/http_response.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// A response of ApiRequestClient: the HTTP response plus its decoded data.
struct ApiHttpResponse : HttpResponse {
  // The decoded JSON when the MIME type is JSON and the body parses;
  // otherwise the body as a JSON text value.
  Json data;
  bool dataIsJson = false;

  static ApiHttpResponse of(HttpResponse response);
  // What the edge guard reads: the decoded JSON, else the body text.
  EdgeReplyBody guardBody() const;
  // The MIME type of "Content-Type" in lower case, without parameters;
  // none when the header is absent.
  std::optional<std::string> mimeType() const;
};

namespace api_http_response {

// application/json, text/json and any "+json" type.
bool isJsonMimeType(std::string_view mime);

}  // namespace api_http_response
}  // namespace talpex
