// The HTTP client on loopback against nginx with a test CA:
//   WarmRequest            a GET over a pooled connection (counter new_connections must stay 0)
//   OpenSslWarmRequest     the same GET over one kept connection with plain OpenSSL calls
//   ClientColdRequest      a fresh client: TCP connect, TLS handshake, GET, answer
//   OpenSslColdRequest     the same with blocking sockets and plain OpenSSL calls
//   TlsSocketColdConnect   TCP connect and tls_socket::secure only
//   OpenSslColdConnect     TCP connect and SSL_connect only
//   EdgeRacedColdConnect   the same connect raced by EdgeConnectionManager: two channels of four
//                          addresses each; the first channel's are all refused, so its race fails
//                          through and the second channel starts at once and wins
//   EdgeRacedColdRequest   a fresh edge client (createHttpClient): raced connect, GET, answer
//   ThrownTimeout          a time-out made, thrown and caught a few calls down (it keeps the
//                          stack it was made on), beside a std::runtime_error, which keeps none
// The warm benchmarks also report allocations per request (C++ operator new
// and OpenSSL's allocator, counted in this program).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

#include <memory>
#include <stdexcept>
#include <type_traits>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "app/core/api/edge/edge_connection_manager.h"
#include "testing/edge_manager_peer.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/api/http/http_client.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "testing/child_process.h"
#include "testing/nginx_fixture.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"

using namespace talpex;

namespace {

std::atomic<std::uint64_t> allocations{0};

void* counted(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

void* sslMalloc(std::size_t size, const char*, int) { return counted(size); }
void* sslRealloc(void* p, std::size_t size, const char*, int) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, size);
}
void sslFree(void* p, const char*, int) { std::free(p); }
// Before OpenSSL allocates anything.
const bool sslCounted = CRYPTO_set_mem_functions(sslMalloc, sslRealloc, sslFree) == 1;

// Allocations per iteration since `before`.
void reportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs_per_request"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["openssl_counted"] = sslCounted ? 1 : 0;
}

}  // namespace

// Not inlined, so the compiler never pairs a visible free() with a new.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Peers {
  testkit::TempDir dir{"talpex-bench"};
  testkit::TlsFixture ca{dir.path()};
  std::unique_ptr<testkit::NginxFixture> nginx;
  Peers() {
    const auto leaf = ca.issue("api", {"api.test"}, {"127.0.0.1"});
    // One port on 127.0.0.1-4, the addresses of the edge benchmarks' second channel.
    const unsigned port = testkit::freePort("0.0.0.0");
    std::vector<testkit::NginxFixture::Server> servers;
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      servers.push_back({address, port, leaf.certPath, leaf.keyPath, ""});
    }
    nginx = std::make_unique<testkit::NginxFixture>(std::move(servers));
    nginx->start();
  }
  static Peers& get() {
    static Peers peers;
    return peers;
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(nginx->port()) + "/hello"; }
};

template <typename T>
T runToEnd(asio::io_context& io, Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result = std::move(value);
  });
  while (!result && !error) {
    io.restart();
    io.run_one();
  }
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

void BM_WarmRequest(benchmark::State& state) {
  auto& peers = Peers::get();
  asio::io_context io;
  auto tls = peers.ca.clientContext();
  auto calls = std::make_shared<int>(0);
  HttpClientOptions options;
  options.idleTimeout = std::chrono::minutes(10);
  auto direct = connection_factory::direct(io.get_executor(), tls);
  options.connectionFactory = [direct, calls](const HttpOrigin& origin) {
    ++*calls;
    return direct(origin);
  };
  auto client = HttpClient::create(io.get_executor(), tls, options);
  HttpRequest request;
  request.url = peers.url();
  runToEnd(io, client->send(request));
  const int before = *calls;
  const auto allocated = allocations.load();
  for (auto _ : state) {
    auto response = runToEnd(io, client->send(request));
    benchmark::DoNotOptimize(response.body.data());
  }
  reportAllocations(state, allocated);
  state.counters["new_connections"] = *calls - before;
  client->close(true);
}
BENCHMARK(BM_WarmRequest)->Unit(benchmark::kMicrosecond);

void BM_ClientColdRequest(benchmark::State& state) {
  auto& peers = Peers::get();
  asio::io_context io;
  auto tls = peers.ca.clientContext();
  HttpRequest request;
  request.url = peers.url();
  for (auto _ : state) {
    auto client = HttpClient::create(io.get_executor(), tls);
    auto response = runToEnd(io, client->send(request));
    benchmark::DoNotOptimize(response.body.data());
    client->close(true);
  }
}
BENCHMARK(BM_ClientColdRequest)->Unit(benchmark::kMicrosecond);

struct OpenSsl {
  SSL_CTX* ctx;
  sockaddr_in address{};
  OpenSsl() {
    ::signal(SIGPIPE, SIG_IGN);  // a closed peer must fail the write, not end the program
    auto& peers = Peers::get();
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(ctx, peers.ca.caPath().c_str(), nullptr) != 1) {
      throw std::runtime_error("cannot load the test CA");
    }
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(peers.nginx->port()));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  }
  ~OpenSsl() { SSL_CTX_free(ctx); }

  // Connects and shakes hands with the same checks the client makes.
  std::pair<int, SSL*> connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set1_host(ssl, "127.0.0.1");
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) throw std::runtime_error("handshake failed");
    return {fd, ssl};
  }
};

// Sends the request and reads until the head and the 11-byte body are in.
std::string exchange(SSL* ssl, const std::string& request) {
  SSL_write(ssl, request.data(), static_cast<int>(request.size()));
  std::string answer;
  char buffer[4096];
  for (;;) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    const auto end = answer.find("\r\n\r\n");
    if (end != std::string::npos && answer.size() >= end + 4 + 11) break;
  }
  return answer;
}

void BM_OpenSslColdRequest(benchmark::State& state) {
  OpenSsl openssl;
  const std::string request = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (auto _ : state) {
    auto [fd, ssl] = openssl.connect();
    const std::string answer = exchange(ssl, request);
    benchmark::DoNotOptimize(answer.data());
    SSL_free(ssl);
    ::close(fd);
  }
}
BENCHMARK(BM_OpenSslColdRequest)->Unit(benchmark::kMicrosecond);

void BM_OpenSslWarmRequest(benchmark::State& state) {
  OpenSsl openssl;
  const std::string request = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  auto [fd, ssl] = openssl.connect();
  const auto allocated = allocations.load();
  for (auto _ : state) {
    const std::string answer = exchange(ssl, request);
    benchmark::DoNotOptimize(answer.data());
  }
  reportAllocations(state, allocated);
  SSL_free(ssl);
  ::close(fd);
}
BENCHMARK(BM_OpenSslWarmRequest)->Unit(benchmark::kMicrosecond);

void BM_TlsSocketColdConnect(benchmark::State& state) {
  auto& peers = Peers::get();
  asio::io_context io;
  auto tls = peers.ca.clientContext();
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                         static_cast<std::uint16_t>(peers.nginx->port()));
  for (auto _ : state) {
    auto stream = runToEnd(io, spawn::invoke([&]() -> Task<std::unique_ptr<TlsStream>> {
      auto socket = std::make_unique<TcpSocket>(io);
      co_await socket->async_connect(endpoint, asio::use_awaitable);
      socket->set_option(asio::ip::tcp::no_delay(true));
      co_return co_await tls_socket::secure(std::move(socket), tls, "127.0.0.1");
    }));
    benchmark::DoNotOptimize(stream.get());
  }
}
BENCHMARK(BM_TlsSocketColdConnect)->Unit(benchmark::kMicrosecond);

void BM_OpenSslColdConnect(benchmark::State& state) {
  OpenSsl openssl;
  for (auto _ : state) {
    auto [fd, ssl] = openssl.connect();
    benchmark::DoNotOptimize(ssl);
    SSL_free(ssl);
    ::close(fd);
  }
}
BENCHMARK(BM_OpenSslColdConnect)->Unit(benchmark::kMicrosecond);

// The edge layer over the same nginx: the API host "api.test" reached over
// two channels of four addresses each. Nothing listens on the first
// channel's (127.0.0.5-8); the second channel's lead to nginx.
std::shared_ptr<EdgeConnectionManager> edgeManager(asio::io_context& io, asio::ssl::context& tls) {
  EdgeChannel primary;
  primary.id = "primary";
  primary.type = "cdn";
  primary.sni = "api.test";
  primary.ips = {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"};
  primary.transport = "tls";
  primary.priority = 10;
  EdgeChannel relay = primary;
  relay.id = "relay";
  relay.type = "jump";
  relay.ips = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  relay.priority = 20;
  EdgeConnectionManager::Options o;
  o.apiHost = "api.test";
  o.channels = {primary, relay};
  o.store = std::make_shared<SharedPreferencesEdgeIpStore>(Preferences::inMemory());
  o.tls = &tls;
  return EdgeConnectionManager::create(io.get_executor(), std::move(o));
}

void BM_EdgeRacedColdConnect(benchmark::State& state) {
  auto& peers = Peers::get();
  asio::io_context io;
  auto tls = peers.ca.clientContext();
  auto manager = edgeManager(io, tls);
  const HttpOrigin origin{"https", "api.test", static_cast<std::uint16_t>(peers.nginx->port())};
  for (auto _ : state) {
    // Every connect races both channels from the start.
    manager->setActiveChannelId(std::nullopt);
    manager->lastGoodIps().clear();
    auto token = std::make_shared<EdgeConnectionManager::CancelToken>();
    auto stream = runToEnd(io, EdgeManagerPeer::connect(*manager, origin, token));
    benchmark::DoNotOptimize(stream.get());
  }
}
BENCHMARK(BM_EdgeRacedColdConnect)->Unit(benchmark::kMicrosecond);

void BM_EdgeRacedColdRequest(benchmark::State& state) {
  auto& peers = Peers::get();
  asio::io_context io;
  auto tls = peers.ca.clientContext();
  auto manager = edgeManager(io, tls);
  HttpRequest request;
  request.url = "https://api.test:" + std::to_string(peers.nginx->port()) + "/hello";
  for (auto _ : state) {
    manager->setActiveChannelId(std::nullopt);
    manager->lastGoodIps().clear();
    auto client = manager->createHttpClient();
    auto response = runToEnd(io, client->send(request));
    benchmark::DoNotOptimize(response.body.data());
    client->close(true);
  }
}
BENCHMARK(BM_EdgeRacedColdRequest)->Unit(benchmark::kMicrosecond);

template <typename E>
__attribute__((noinline)) void failDeepDown(int depth) {
  if (depth > 0) {
    failDeepDown<E>(depth - 1);
    benchmark::ClobberMemory();
    return;
  }
  if constexpr (std::is_same_v<E, TimeoutError>) {
    throw TimeoutError("no answer", std::chrono::milliseconds(5000));
  } else {
    throw E("no answer");
  }
}

template <typename E>
void BM_ThrownTimeout(benchmark::State& state) {
  for (auto _ : state) {
    try {
      failDeepDown<E>(6);
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_ThrownTimeout<TimeoutError>)->Name("ThrownTimeout/TimeoutError")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThrownTimeout<std::runtime_error>)->Name("ThrownTimeout/runtime_error")->Unit(benchmark::kMicrosecond);

}  // namespace
