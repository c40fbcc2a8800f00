#pragma once

// The headers nearly every test family parses, compiled once per build and
// reused by each family (see tests/CMakeLists.txt). A batch of test files
// spends about a quarter of its compile time in these before its own code;
// parsed once, that share goes. Only stable, widely used headers belong
// here: a change to any of them rebuilds every family.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "testing/backend_itest_support.h"
#include "testing/run_task.h"
#include "testing/scripted_server.h"
#include "testing/state_fixture.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"
#include "testing/xray_core_harness.h"
