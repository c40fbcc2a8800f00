/*
 * Downloads one signed-list source with a client made for that single request, reducing every
 * outcome to a body or nullopt. make() binds the surroundings so that EdgeOobFallback only has to
 * pass a URL.
 */
#include "app/core/api/edge/oob/edge_oob_http_get.h"

#include "app/core/api/http/http_client.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::edge_oob_http_get {

Task<std::optional<std::string>> get(Executor executor, asio::ssl::context& tls, Clock& clock, std::string url,
                                     Limits limits) {
  HttpClientOptions options;
  options.connectTimeout = limits.connect;
  options.sendTimeout = limits.open;
  options.receiveTimeout = limits.head;
  options.acceptStatus = [](int) { return true; };  // a non-200 is drained, not an error
  auto client = HttpClient::create(executor, tls, std::move(options), clock);
  HttpRequest request;
  request.url = std::move(url);
  request.bodyTimeout = limits.body;
  std::optional<std::string> out;
  auto send = client->send(std::move(request));
  try {
    auto response = co_await std::move(send);
    if (response.status == 200 && utf_text::isValidUtf8(response.body)) out = std::move(response.body);
  } catch (...) {
    // Any failure drops this source only.
  }
  // Reached after success and failure alike, because the handler above catches everything and
  // falls through.
  client->close(true);
  co_return out;
}

EdgeOobHttpGet make(Executor executor, asio::ssl::context& tls, Clock& clock, Limits limits) {
  // tls and clock are captured by reference, so both must outlive this function object and its
  // running tasks.
  return [executor, &tls, &clock, limits](std::string url) { return get(executor, tls, clock, std::move(url), limits); };
}

}  // namespace talpex::edge_oob_http_get
