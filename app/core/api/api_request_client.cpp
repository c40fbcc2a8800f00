/*
 * Sends API requests through the interceptor stages and a raw HTTP client, and ends with a decoded
 * response or an ApiRequestError. send() starts _pipeline() as a task of its own and races its end
 * against a cancel token made for that run. The pipeline runs the request stages, sends, and then
 * goes through either the response stages or the error stages. Failures cross the race as values
 * and are thrown again after it. The connection source makes its client on first use.
 */
#include "app/core/api/api_request_client.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include "app/core/runtime/shared_task.h"

namespace talpex {

namespace {

ApiRequestError cancelled(const ApiRequest& request) {
  return ApiRequestError(HttpError(HttpErrorKind::cancel, "The request was cancelled"), request);
}

// Completes when `token` is cancelled; honours its own cancellation, so
// that it can lose a race.
template <typename CompletionToken>
auto asyncCancelled(std::shared_ptr<HttpCancelToken> token, CompletionToken&& completion) {
  return asio::async_initiate<CompletionToken, void()>(
      [token](auto handler) {
        // The handler can only be moved, yet either of two callbacks may have to complete it, so
        // both share it through a pointer.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto ex = asio::get_associated_executor(*shared);
        auto slot = asio::get_associated_cancellation_slot(*shared);
        // Set by whichever callback comes first, the token's listener or the cancellation slot, so
        // that the handler runs exactly once.
        auto fired = std::make_shared<bool>(false);
        auto id = std::make_shared<std::uint64_t>(0);
        *id = token->addListener([shared, ex, fired]() mutable {
          if (*fired) return;
          *fired = true;
          // Posted instead of called, so the waiting coroutine never resumes inside cancel() or
          // inside this initiating function.
          asio::post(ex, [shared]() mutable { std::move(*shared)(); });
        });
        // The || operator waits until the losing side has ended too. Without this slot a finished
        // request would hang until its token was cancelled. If the listener already fired during
        // registration, there is nothing left to cancel.
        if (slot.is_connected() && !*fired) {
          slot.assign([token, id, shared, ex, fired](asio::cancellation_type) mutable {
            if (*fired) return;
            *fired = true;
            token->removeListener(*id);
            asio::post(ex, [shared]() mutable { std::move(*shared)(); });
          });
        }
      },
      completion);
}

Task<void> untilCancelled(std::shared_ptr<HttpCancelToken> token) {
  co_await asyncCancelled(std::move(token), asio::use_awaitable);
}

// The run's end as a value: a race of awaitables (||) waits for a success,
// so a failure must not be thrown inside it.
struct RequestSettled {
  std::optional<ApiHttpResponse> response;
  std::exception_ptr error;
};

Task<RequestSettled> settle(SharedTask<ApiHttpResponse> run) {
  RequestSettled out;
  auto wait = run.wait();
  try {
    out.response.emplace(co_await std::move(wait));
  } catch (const boost::system::system_error& e) {
    // An abort must leave as an exception: returned as a value, it would count as a success of
    // this side of the race.
    if (e.code() == asio::error::operation_aborted) throw;  // this waiter lost the race
    out.error = std::current_exception();
  } catch (...) {
    out.error = std::current_exception();
  }
  co_return out;
}

}  // namespace

std::shared_ptr<HttpClient> ApiConnectionSource::client() {
  // The same client is returned from then on, also after close(), which does not reset it.
  if (!_client) _client = _factory();
  return _client;
}

void ApiConnectionSource::close(bool force) {
  if (_client) _client->close(force);
}

std::shared_ptr<ApiRequestClient> ApiRequestClient::create(Executor executor, Options options,
                                                           std::shared_ptr<ApiConnectionSource> source) {
  return std::shared_ptr<ApiRequestClient>(
      new ApiRequestClient(std::move(executor), std::move(options), std::move(source)));
}

ApiRequestClient::ApiRequestClient(Executor executor, Options options, std::shared_ptr<ApiConnectionSource> source)
    : _executor(std::move(executor)), _options(std::move(options)), _source(std::move(source)) {}

void ApiRequestClient::close(bool force) {
  if (_source) _source->close(force);
}

HttpRequest ApiRequestClient::_toHttpRequest(const ApiRequest& request) const {
  HttpRequest out;
  out.method = request.method;
  out.url = request.url(_options.baseUrl);
  for (const auto& [name, value] : _options.defaultHeaders) {
    // Default headers are added only where the request has none of that name in any letter case,
    // so a name is not sent twice because of a default.
    if (!request.header(name)) out.headers.emplace_back(name, value);
  }
  for (const auto& header : request.headers) out.headers.push_back(header);
  // Invalid UTF-8 inside strings is replaced with U+FFFD; the default error handler of dump()
  // would throw instead.
  if (request.body) out.body = request.body->dump(-1, ' ', false, Json::error_handler_t::replace);
  out.connectTimeout = request.connectTimeout ? request.connectTimeout : _options.connectTimeout;
  out.sendTimeout = request.sendTimeout ? request.sendTimeout : _options.sendTimeout;
  out.receiveTimeout = request.receiveTimeout ? request.receiveTimeout : _options.receiveTimeout;
  // Unlike the other three limits this one has no client default, so an empty value stays empty.
  out.bodyTimeout = request.bodyTimeout;
  out.cancelToken = request.cancelToken;
  return out;
}

Task<ApiHttpResponse> ApiRequestClient::send(ApiRequest request) {
  using namespace asio::experimental::awaitable_operators;
  // Keeps the client alive while this coroutine is suspended, even if its owner lets go of it.
  auto self = shared_from_this();
  if (!request.extra) request.extra = std::make_shared<Json>(Json::object());
  // The run gets a token of its own, cancelled with the caller's token or
  // when the caller stops waiting; re-sends inside it link to that one.
  auto token = HttpCancelToken::create();
  auto callerToken = request.cancelToken;
  std::uint64_t listener = 0;
  if (callerToken) listener = callerToken->addListener([token] { token->cancel(); });
  request.cancelToken = token;
  // Removes the listener on every way out, including exceptions. Otherwise a caller token used for
  // many requests would collect one listener for each.
  struct Unlink {
    std::shared_ptr<HttpCancelToken> caller;
    std::uint64_t id;
    ~Unlink() {
      if (caller) caller->removeListener(id);
    }
  } unlink{callerToken, listener};

  // The pipeline works on its own copy of the request. Changes the stages make to headers or
  // limits are not seen here, while the shared extra is.
  auto run = SharedTask<ApiHttpResponse>::start(_executor, _pipeline(request, token));
  auto finished = settle(run);
  auto gaveUp = untilCancelled(token);
  std::variant<RequestSettled, std::monostate> result;
  try {
    result = co_await (std::move(finished) || std::move(gaveUp));
  } catch (const boost::system::system_error& e) {
    // The caller stopped waiting: the run is told to stop too.
    token->cancel();
    throw;
  }
  // Index 1 means the token was cancelled before the run had settled; index 0 holds the run's
  // response or error.
  if (result.index() == 1) {
    token->cancel();
    throw cancelled(request);
  }
  auto& settled = std::get<0>(result);
  if (settled.error) std::rethrow_exception(settled.error);
  co_return std::move(*settled.response);
}

Task<ApiHttpResponse> ApiRequestClient::_pipeline(ApiRequest request, std::shared_ptr<HttpCancelToken> token) {
  auto self = shared_from_this();
  // A copy, because a stage may suspend and addInterceptors() may grow the member meanwhile, which
  // would invalidate the iteration. Stages added later apply to later requests.
  const auto interceptors = _interceptors;
  // A request stage that fails ends the request at once.
  try {
    for (const auto& stage : interceptors) {
      if (!stage.onRequest) continue;
      auto before = stage.onRequest(request);
      co_await std::move(before);
    }
  } catch (const ApiRequestError&) {
    throw;
  } catch (const HttpError& e) {
    throw ApiRequestError(e, request);
  } catch (const std::exception& e) {
    throw ApiRequestError(HttpError(HttpErrorKind::unknown, errors::describe(e)), request);
  }
  // A cancel that came during the request stages stops here, before a connection is asked for.
  if (token->isCancelled()) throw cancelled(request);

  std::optional<ApiRequestError> failure;
  ApiHttpResponse response;
  // The source is read only after the request stages, so one replaced during them is already used.
  // The local pointer then holds the client until the request ends.
  auto client = _source->client();
  auto sending = client->send(_toHttpRequest(request));
  try {
    // Decoding sits inside the try as well, so an exception from it reaches the error stages like
    // a failed send.
    response = ApiHttpResponse::of(co_await std::move(sending));
  } catch (const HttpError& e) {
    failure.emplace(e, request);
  } catch (const std::exception& e) {
    failure.emplace(HttpError(HttpErrorKind::unknown, errors::describe(e)), request);
  }

  if (!failure) {
    // An error thrown here skips the error stages.
    for (const auto& stage : interceptors) {
      if (!stage.onResponse) continue;
      // The stages form a chain: each gets the response that the one before it returned.
      auto after = stage.onResponse(request, std::move(response));
      try {
        response = co_await std::move(after);
      } catch (const ApiRequestError&) {
        throw;
      } catch (const std::exception& e) {
        throw ApiRequestError(HttpError(HttpErrorKind::unknown, errors::describe(e)), request);
      }
    }
    co_return response;
  }

  ApiRequestError error = std::move(*failure);
  // The first stage that returns a response ends the request, and the response stages are not run
  // on it. A stage that throws hands its error to the next: if the first turns error A into B, the
  // second is given B, and B is thrown at the end if no stage repairs it.
  for (const auto& stage : interceptors) {
    if (!stage.onError) continue;
    auto repair = stage.onError(request, error);
    try {
      co_return co_await std::move(repair);
    } catch (const ApiRequestError& e) {
      error = e;
    } catch (const HttpError& e) {
      error = ApiRequestError(e, request);
    } catch (const std::exception& e) {
      error = ApiRequestError(HttpError(HttpErrorKind::unknown, errors::describe(e)), request);
    }
  }
  throw error;
}

}  // namespace talpex
