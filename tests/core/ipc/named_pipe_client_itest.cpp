/*
 * Runs the pipe client against scripted workers on a Unix socket in a temporary directory and
 * checks what a send yields. The worker's side is written as raw bytes, so a test can send frames
 * that are cut short, oversized or not JSON. Failures are compared by their exact text, which
 * carries the system error number when connecting fails. The timing tests hold the connect limit
 * and the reply limit apart, with bounds loose enough for a slow machine.
 */
#include "app/core/ipc/named_pipe_client.h"

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "app/core/ipc/worker_frame.h"
#include "app/core/runtime/errors.h"
#include "testing/foreign_user.h"
#include "testing/run_task.h"
#include "testing/scripted_worker.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace named_pipe_client_itest {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedWorker;

// Turns a send into text: the exception's message, or a fixed marker when it succeeds, so an
// unexpected success shows up as a failed comparison.
std::string failureOf(const NamedPipeClient& client, std::chrono::milliseconds timeout = 3s,
                      std::chrono::milliseconds replyTimeout = 15s) {
  try {
    testkit::runTask(client.send(Json{{"cmd", "status"}}, timeout, replyTimeout));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

std::string frameOf(const std::string& payload) { return worker_frame::encode(payload); }

// Builds a frame's count alone, low byte first, so a test can announce a length the payload does
// not keep: 10 gives 0A 00 00 00.
std::string countOnly(std::uint32_t n) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

class NamedPipeClientTest : public ::testing::Test {
 protected:
  testkit::TempDir dir{"talpex-pipe"};
  // Members are built in this order: the path needs the directory, and the client needs the path.
  std::string path = dir.file("TalpexService");
  NamedPipeClient client{path};
};

TEST_F(NamedPipeClientTest, ReplyCases) {
  // The wrapper {"a":""} takes 8 bytes, so the whole payload comes to exactly 16777216, the
  // largest count accepted; a case below goes one over.
  const std::string big(16 * 1024 * 1024 - 8, 'x');
  struct Case {
    std::string name;
    std::string bytes;  // what the worker writes back
    std::string expected;  // reply dump, or the failure text
  };
  const std::vector<Case> cases = {
      {"plain object", frameOf(R"({"running":true,"mode":"system-proxy","x":[1]})"),
       R"({"running":true,"mode":"system-proxy","x":[1]})"},
      {"error text", frameOf(R"({"error":"x"})"), "Exception: Service error: x"},
      {"error null", frameOf(R"({"error":null})"), "Exception: Service error: null"},
      {"array", frameOf(R"([1, 2])"), "Exception: Unexpected pipe response: [1, 2]"},
      {"bare text", frameOf(R"("hi")"), "Exception: Unexpected pipe response: \"hi\""},
      {"count 0", countOnly(0), "Exception: Pipe closed before response"},
      {"count above 16 MiB", countOnly(16 * 1024 * 1024 + 1) + "{}", "Exception: Pipe closed before response"},
      {"cut payload", countOnly(10) + "{}", "Exception: Pipe closed before response"},
      {"cut count", std::string("\x05\x00", 2), "Exception: Pipe closed before response"},
      {"closed without reply", "", "Exception: Pipe closed before response"},
      {"exactly 16 MiB", frameOf(R"({"a":")" + big + R"("})"), "16MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case binds a new worker at the same path, and the previous one is destroyed at the end
    // of its iteration. With no bytes to write, the handler just returns.
    ScriptedWorker worker(path, [&](ScriptedWorker::Connection& conn) {
      conn.readRequest();
      if (!c.bytes.empty()) conn.writeRaw(c.bytes);
    });
    std::string got;
    try {
      Json reply = testkit::runTask(client.send(Json{{"cmd", "status"}}, 3s));
      // The largest reply is judged by its size, so a mismatch prints one word rather than
      // megabytes.
      got = c.expected == "16MiB" ? (reply["a"].get<std::string>().size() == big.size() ? "16MiB" : "short")
                                  : reply.dump();
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(NamedPipeClientTest, BadUtf8AndBadJsonFailWithTheDecodersError) {
  ScriptedWorker worker(path, [](ScriptedWorker::Connection& conn) {
    auto request = conn.readRequest();
    // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue it. Any request other than status
    // gets malformed JSON instead.
    conn.writeRaw(frameOf(request == R"({"cmd":"status"})" ? "{\"a\":\"\xC3\x28\"}" : "{nope"));
  });
  EXPECT_TRUE(failureOf(client).starts_with("FormatException: ")) << failureOf(client);
  try {
    testkit::runTask(client.send(Json{{"cmd", "stop"}}, 3s));
    FAIL();
  } catch (const FormatError&) {
  }
}

TEST_F(NamedPipeClientTest, SendsOneFramedRequestPerConnection) {
  ScriptedWorker worker(path, [&](ScriptedWorker::Connection& conn) {
    std::string request = conn.readRequest();
    conn.reply(Json{{"echo", request}});
  });
  Json request = {{"cmd", "start"}, {"config", {{"b", 1}, {"a", 2}}}};
  Json reply = testkit::runTask(client.send(request, 3s));
  // Key b stays ahead of a, so the request goes out in insertion order and without spaces.
  EXPECT_EQ(reply["echo"], R"({"cmd":"start","config":{"b":1,"a":2}})");
  testkit::runTask(client.send(request, 3s));
  EXPECT_EQ(worker.connections(), 2);
}

TEST_F(NamedPipeClientTest, NoSocketForThreeSecondsGivesError2) {
  auto start = std::chrono::steady_clock::now();
  // Error 2 is ENOENT: no file exists at the path.
  EXPECT_EQ(failureOf(client, 3s), "Exception: Cannot connect named pipe (last error 2, service not running?)");
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that a missing socket is waited for up to the limit, not reported at the
  // first try.
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 5s);
}

TEST_F(NamedPipeClientTest, StaleSocketFileIsRefusedUntilTheLimit) {
  ScriptedWorker::plantStaleSocket(path);
  // Error 111 is ECONNREFUSED on Linux: the file exists but nobody listens on it.
  EXPECT_EQ(failureOf(client, 500ms), "Exception: Cannot connect named pipe (last error 111, service not running?)");
}

TEST_F(NamedPipeClientTest, LateServerIsReachedWithinTheLimit) {
  ScriptedWorker worker(path, ScriptedWorker::replyWith({{"running", false}}), {.bindAfter = 700ms});
  Json reply = testkit::runTask(client.send(Json{{"cmd", "status"}}, 3s));
  EXPECT_EQ(reply, Json({{"running", false}}));
}

TEST_F(NamedPipeClientTest, BusySocketWaitsOnlyWhatIsLeft) {
  ScriptedWorker worker(path, ScriptedWorker::silent(), {.fullQueue = true});
  auto start = std::chrono::steady_clock::now();
  // Error 11 is EAGAIN, which Linux gives a non-blocking connect when the listener's queue is
  // full.
  EXPECT_EQ(failureOf(client, 1500ms), "Exception: Cannot connect named pipe (last error 11, service not running?)");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 3500ms);
}

TEST_F(NamedPipeClientTest, SilentWorkerEndsAtTheReplyLimit) {
  ScriptedWorker worker(path, ScriptedWorker::silent());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf(client, 3s, 1500ms), "Exception: Pipe response timed out after 1.5 s");
  // Connecting succeeds at once, so only the 1.5 s reply limit should run; spending both limits
  // would take 4.5 s and break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
}

TEST_F(NamedPipeClientTest, ForeignUserIsNotSentTheRequest) {
  if (!testkit::foreign_user::available()) GTEST_SKIP() << testkit::foreign_user::skipReason;
  ::chmod(dir.path().c_str(), 0777);
  testkit::ForeignListener foreign(path, 65534);
  // The failure names the uid of the listener's owner, not a connect error, so the connection was
  // made before the refusal.
  EXPECT_EQ(failureOf(client), "Exception: Pipe server not trusted (uid 65534)");
}

TEST(WorkerFrameTest, EncodesCountLittleEndianInOneBuffer) {
  // The payload is 14 bytes, hence 0E. The explicit length 4 keeps the zero bytes, which would
  // otherwise end the literal early.
  EXPECT_EQ(worker_frame::encode(R"({"cmd":"stop"})"), std::string("\x0E\x00\x00\x00", 4) + R"({"cmd":"stop"})");
}

}  // namespace
}  // namespace named_pipe_client_itest
}  // namespace talpex
