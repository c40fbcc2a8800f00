#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/api/api_http_response.h"
#include "app/core/api/api_request.h"
#include "app/core/api/api_request_error.h"
#include "app/core/api/http/http_client.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// One set of coroutine stages around every send. Each may be empty.
struct ApiInterceptors {
  // Before sending: may change the request (headers, limits, extra).
  std::function<Task<void>(ApiRequest&)> onRequest;
  // After an accepted response: gives the response to complete with, or
  // throws an ApiRequestError (which skips every error stage).
  std::function<Task<ApiHttpResponse>(ApiRequest&, ApiHttpResponse)> onResponse;
  // After a failed send: gives a response that repairs it, or throws the
  // error to pass on (the same or another).
  std::function<Task<ApiHttpResponse>(ApiRequest&, ApiRequestError)> onError;
};

// Where a request client's connections come from: a raw HttpClient made on
// first use and kept with its pool until the source is replaced.
class ApiConnectionSource {
 public:
  using Factory = std::function<std::shared_ptr<HttpClient>()>;
  explicit ApiConnectionSource(Factory factory) : _factory(std::move(factory)) {}

  std::shared_ptr<HttpClient> client();
  // Closes the client if one was made.
  void close(bool force);

 private:
  Factory _factory;
  std::shared_ptr<HttpClient> _client;
};

// What repositories send their requests through: base URL, default headers
// and limits, JSON bodies and data, and interceptors that may repair a
// request by sending it again.
//
// Lives on one engine loop; create() it, since running requests hold it.
class ApiRequestClient : public std::enable_shared_from_this<ApiRequestClient> {
 public:
  struct Options {
    std::string baseUrl;  // "https://host[:port]", no path
    std::optional<Duration> connectTimeout;
    std::optional<Duration> receiveTimeout;
    std::optional<Duration> sendTimeout;
    // Sent with every request unless the request sets the same name.
    std::vector<std::pair<std::string, std::string>> defaultHeaders;
  };

  static std::shared_ptr<ApiRequestClient> create(Executor executor, Options options,
                                                  std::shared_ptr<ApiConnectionSource> source);

  // Runs the request stages, sends, then the response or the error stages,
  // and ends once with the final response or an ApiRequestError. The
  // caller's cancellation (its cancel token, or cancelling the wait) ends it
  // in every phase with kind cancel.
  Task<ApiHttpResponse> send(ApiRequest request);

  void addInterceptors(ApiInterceptors interceptors) { _interceptors.push_back(std::move(interceptors)); }
  // Requests in flight stay on the source they started with.
  void setConnectionSource(std::shared_ptr<ApiConnectionSource> source) { _source = std::move(source); }
  const std::shared_ptr<ApiConnectionSource>& connectionSource() const noexcept { return _source; }
  // Closes the current source's client (forcibly: requests in flight end).
  void close(bool force = false);

  const Options& options() const noexcept { return _options; }
  Executor executor() const { return _executor; }

 private:
  ApiRequestClient(Executor executor, Options options, std::shared_ptr<ApiConnectionSource> source);
  Task<ApiHttpResponse> _pipeline(ApiRequest request, std::shared_ptr<HttpCancelToken> token);
  // The HttpRequest of `request` with this client's defaults.
  HttpRequest _toHttpRequest(const ApiRequest& request) const;

  Executor _executor;
  Options _options;
  std::shared_ptr<ApiConnectionSource> _source;
  std::vector<ApiInterceptors> _interceptors;
};

}  // namespace talpex
