#pragma once

// The one place that pulls in Boost.Asio for the engine, with the aliases the
// rest of the code uses.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace talpex {

namespace asio = boost::asio;

template <typename T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

// Completion token that awaits an operation and hands back its error code
// with its results instead of throwing: `auto [ec, n] = co_await op(kTuple);`.
inline constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace talpex
