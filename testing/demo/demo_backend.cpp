/*
 * Builds the demo's servers from one JSON document. The main backend takes the edge addresses and
 * gets its account and routes from the data; a second TLS server covers the check host, the TLS
 * check addresses and the nodes, and plain servers cover the HTTP checks. Both TLS servers use the
 * same port, so their address lists must not overlap, which responderAddresses() ensures. The
 * addresses must exist on the interface before construction, because the servers bind to them.
 */
#include "testing/demo/demo_backend.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "testing/demo/demo_addresses.h"

namespace talpex::embedded {
// The text and its length are separate symbols, so parsing relies on the size and not on a
// terminating zero.
extern const char demo_data_json[];
extern const std::size_t demo_data_json_size;
}  // namespace talpex::embedded

namespace talpex::demo {
namespace {

using testkit::FakeBackend;

constexpr unsigned kTlsPort = 443;
constexpr unsigned kHttpPort = 80;

// "YYYY-MM-DDTHH:MM:SS.000Z", `days` from now.
std::string isoDaysFromNow(std::int64_t days) {
  // A day is a plain 24 hours; a negative count gives a time in the past.
  const auto when = std::chrono::system_clock::now() + std::chrono::hours(24 * days);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // The result has 24 characters and a terminator, so 32 bytes are enough; strftime copies the
  // ".000Z" ending literally.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

// The names the backend's certificate carries: every build-setting host
// (the check host has its own responder).
std::vector<std::string> backendNames() {
  std::vector<std::string> names;
  for (const auto& entry : demo_addresses::hostEntries()) {
    // Should a build setting share the check host's name, that name is left out here too and
    // belongs to the responder's certificate.
    if (entry.name != demo_addresses::checkHost()) names.push_back(entry.name);
  }
  return names;
}

// Where the TLS responder listens: the TLS check addresses, the check
// host's and the nodes', each once and none the backend has taken.
std::vector<std::string> responderAddresses(const Json& answers) {
  std::vector<std::string> out = demo_addresses::tlsCheckAddresses();
  out.emplace_back(demo_addresses::kCheckAddress);
  for (const auto& answer : answers) {
    // Only the answer at exactly "/nodes" has data read as a list of nodes, each of which must
    // have an address.
    if (json_read::requireString(answer, "path") != "/nodes") continue;
    for (const auto& node : answer.at("data")) out.push_back(json_read::requireString(node, "address"));
  }
  // A second listener on an edge address at the same port would fail to bind, so edges are dropped
  // along with repeats. A node placed on an edge address is served by the backend instead.
  const auto edges = demo_addresses::edgeAddresses();
  std::vector<std::string> unique;
  for (const auto& address : out) {
    const bool taken = std::find(edges.begin(), edges.end(), address) != edges.end() ||
                       std::find(unique.begin(), unique.end(), address) != unique.end();
    if (!taken) unique.push_back(address);
  }
  return unique;
}

}  // namespace

Json DemoBackend::builtInData() { return json_read::parse({embedded::demo_data_json, embedded::demo_data_json_size}); }

DemoBackend::DemoBackend(const testkit::TlsFixture& ca, const Json& data) {
  const Json& account = data.at("account");
  _account = {json_read::requireString(account, "email"), json_read::requireString(account, "password")};
  // Certificate names and addresses cover the same hosts and edges that clients are sent to, so
  // verification by name or by address can succeed.
  _api = std::make_unique<FakeBackend>(
      ca, FakeBackend::Options{.dnsNames = backendNames(), .ipAddresses = demo_addresses::edgeAddresses(),
                               .port = kTlsPort, .addresses = demo_addresses::edgeAddresses()});
  _api->addAccount(_account.email, _account.password, json_read::requireString(account, "subject"));
  _serveAnswers(data.at("answers"));

  // It shares the backend's authority, so a client that trusts one trusts the other. The
  // certificate names only the check host and no IP addresses.
  _tlsResponder = std::make_unique<FakeBackend>(
      ca, FakeBackend::Options{.dnsNames = {demo_addresses::checkHost()},
                               .ipAddresses = {},
                               .port = kTlsPort,
                               .addresses = responderAddresses(data.at("answers"))});
  _tlsResponder->route("GET", demo_addresses::checkPath(),
                       [](const FakeBackend::Request&, const FakeBackend::Params&) {
                         // The connectivity check gets an empty 204 reply, outside the JSON
                         // envelope the backend's answers use.
                         return FakeBackend::raw(204, "", "");
                       });
  // Each check address has its own server, held in the vector for as long as this object lives.
  for (const auto& address : demo_addresses::httpCheckAddresses()) {
    _httpResponders.push_back(
        std::make_unique<testkit::ScriptedServer>(testkit::ScriptedServer::answersOk(), address, kHttpPort));
  }
}

DemoBackend::~DemoBackend() = default;

void DemoBackend::_serveAnswers(const Json& answers) {
  std::vector<std::string> guarded;
  for (const auto& answer : answers) {
    const std::string path = json_read::requireString(answer, "path");
    Json body = answer.at("data");
    // Replaces any expireAt already in the data. The date is worked out once, here, so it does not
    // move while the demo runs.
    if (const auto days = json_read::optInt(answer, "expiresInDays")) body["expireAt"] = isoDaysFromNow(*days);
    const FakeBackend::Reply reply = FakeBackend::envelope(200, "ok", std::move(body));
    // The handler holds its own copy of the reply, since the local one is gone after this loop
    // pass.
    _api->route(json_read::requireString(answer, "method"), path,
                [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; });
    // A missing "auth" counts as false, leaving the route open.
    if (json_read::optBool(answer, "auth").value_or(false)) guarded.push_back(path);
  }
  // Guarding goes by path alone: if two methods share a path and one asks for auth, the path is on
  // the list for both.
  _api->requireAuth(std::move(guarded));
}

}  // namespace talpex::demo
