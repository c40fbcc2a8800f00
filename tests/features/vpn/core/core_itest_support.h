#pragma once
// Shared harness of the proxy-core integration tests: a loop on the virtual
// clock pumped while real sockets work, and small core configurations.

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/spawn.h"
#include "testing/loop_pump.h"
#include "testing/virtual_clock.h"

namespace talpex::coretest {

using namespace std::chrono_literals;

struct Loop {
  asio::io_context io;
  testkit::VirtualClock clock{io};

  // Starts the task; `done()` tells whether it ended.
  template <typename T>
  struct Running {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    bool done() const { return *ended; }
    T get() const {
      if (*error) std::rethrow_exception(*error);
      return **value;
    }
  };

  template <typename T>
  Running<T> start(Task<T> task) {
    Running<T> r;
    spawn::start(io.get_executor(), spawn::invoke([task = std::move(task), r]() mutable -> Task<void> {
      try {
        *r.value = co_await std::move(task);
      } catch (...) {
        *r.error = std::current_exception();
      }
      *r.ended = true;
    }));
    return r;
  }

  // Runs the task to its end on real sockets (the virtual clock stands still).
  template <typename T>
  T run(Task<T> task) {
    auto r = start(std::move(task));
    EXPECT_TRUE(testkit::pumpUntil(io, [&] { return r.done(); })) << "task did not end";
    return r.get();
  }
  void run(Task<void> task) {
    auto wrapped = [](Task<void> t) -> Task<bool> {
      co_await std::move(t);
      co_return true;
    };
    run(wrapped(std::move(task)));
  }
};

// The text form of what `f` throws ("" when it does not).
template <typename F>
std::string failureOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return errors::describe(e);
  }
  return "";
}

// A core configuration with the control API on 127.0.0.1:39303, the main
// mixed inbound on 39302, two lines and, when asked, the balancer "auto".
inline Json smallCoreConfig(bool balancer, std::vector<std::string> services = {"RoutingService", "StatsService",
                                                                                  "ObservatoryService"}) {
  Json c = Json::object();
  c["api"] = Json{{"tag", "api"}, {"listen", "127.0.0.1:39303"}, {"services", services}};
  c["inbounds"] = Json::array({Json{{"tag", "mixed-main"}, {"listen", "127.0.0.1"}, {"port", 39302}, {"protocol", "mixed"}}});
  c["outbounds"] = Json::array({Json{{"tag", "p~a@v4"}}, Json{{"tag", "p~b@v4"}}, Json{{"tag", "direct"}}});
  Json routing = Json::object();
  if (balancer) {
    routing["balancers"] = Json::array({Json{{"tag", "auto"}, {"selector", {"p~"}}, {"fallbackTag", "p~a@v4"}}});
    routing["rules"] = Json::array({Json{{"network", "tcp,udp"}, {"balancerTag", "auto"}}});
  } else {
    routing["rules"] = Json::array({Json{{"network", "tcp,udp"}, {"outboundTag", "p~a@v4"}}});
  }
  c["routing"] = routing;
  return c;
}

}  // namespace talpex::coretest
