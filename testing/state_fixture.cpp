/*
 * Assembles the application's state container over a fake backend, a test clock and an io_context
 * that the fixture pumps itself. The process-wide preferences, credential storage and UI log are
 * configured before the settings and the container that use them, and go back to their defaults on
 * destruction. Depending on the chosen places they live in the fixture's own folder or where the
 * platform keeps them. The run and wait helpers pump the loop up to a real-time limit, while
 * advance() moves the test clock.
 */
#include "testing/state_fixture.h"

#include <fstream>
#include <stdexcept>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/utils/credential_storage.h"
#include "app/core/utils/preferences_facility.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/platform/platform.h"
#include "testing/loop_pump.h"
#include "testing/virtual_time_runner.h"

namespace talpex::testkit {

namespace {

struct StateFixedDevice : DeviceInfoSource {
  std::string machineId() override { return "hw-state-1"; }
  std::string osName() override { return "Linux"; }
  std::string osVersion() override { return "6.1.0"; }
  std::string productName() override { return "Debian GNU/Linux 12"; }
  std::string hostName() override { return "desk"; }
};

// Gives a void task a value, so that start() can return a TaskOutcome<bool> whose done flag and
// error run() then examines.
Task<bool> finished(Task<void> task) {
  co_await std::move(task);
  co_return true;
}

}  // namespace

EdgeChannel loopbackChannel() {
  EdgeChannel c;
  c.id = "a";
  c.type = "jump";
  c.sni = "localhost";
  c.ips = {"127.0.0.2"};
  c.transport = "tls";
  c.priority = 1;
  return c;
}

StateFixture::StateFixture(std::function<SubscriptionNotifier::ControlHooks()> subscriptionControl, Places places)
    : _places(places), _backend(std::make_unique<FakeBackend>(_ca)), _tls(_ca.clientContext()) {
  const bool own = _places == Places::fixtureFolder;
  const std::shared_ptr<const DataProtection> protection =
      own ? std::make_shared<LinuxDataProtection>(_dir / "keys" / "user.key") : platform::userDataProtection();
  // Both branches set all three facilities, so nothing that an earlier fixture configured in this
  // process carries over.
  if (own) {
    preferences_facility::configure(_dir.path());
    CredentialStorage::configure(credentialFile(), protection);
    UiLog::configure({_dir / "log"}, _clock);
  } else {
    preferences_facility::restoreDefaults();
    CredentialStorage::restoreDefaults();
    UiLog::configure({platform::folders().logFolders().back()}, _clock);
  }
  // The backend keeps a wall time of its own. It is matched to the test clock here and again after
  // each advance(), or the two would disagree on when a token expires.
  _backend->setWallTime(_clock.wallNow());

  DeviceInfoManager::Inputs in;
  in.device = std::make_shared<StateFixedDevice>();
  in.appVersion = [] { return std::string("1.4.2"); };
  _identity = std::make_unique<DeviceInfoManager>(std::move(in));

  _launch = own ? std::make_unique<LaunchAtStartup>(_dir / "autostart") : std::make_unique<LaunchAtStartup>();
  // The lambda asks for the preferences instance when it is called and does not hold on to one.
  _settings = std::make_unique<SettingsService>([] { return preferences_facility::instance(); }, protection, *_launch);
  // Run to completion here, so the container below receives settings that are already initialised.
  run(_settings->init());

  StateContainer::Options o;
  o.executor = _io.get_executor();
  o.settings = _settings.get();
  o.systemLocales = &_systemLocales;
  o.preferences = [] { return preferences_facility::instance(); };
  o.apiClient = [this] { return _makeClient(); };
  o.clock = &_clock;
  o.console = [this](const std::string& line) { _console.push_back(line); };
  o.identity = _identity.get();
  o.subscriptionControl = std::move(subscriptionControl);
  _container = std::make_unique<StateContainer>(std::move(o));
}

StateFixture::~StateFixture() {
  // The container goes first, and settle() then runs what it left on the loop while the settings,
  // identity and clock it points to still exist. The facilities are reset last, since that
  // leftover work may still use them.
  _container.reset();
  settle();
  UiLog::restoreDefaults();
  CredentialStorage::restoreDefaults();
  preferences_facility::restoreDefaults();
}

std::filesystem::path StateFixture::credentialFile() const {
  return _places == Places::fixtureFolder ? _dir / "credentials.sealed" : CredentialStorage::defaultFile();
}

std::shared_ptr<ApiClient> StateFixture::_makeClient() {
  ApiClient::Options o;
  // The client talks to the fake backend through the single loopback channel and shares the
  // fixture's clock and identity, so its timing follows advance().
  o.baseUrl = _backend->baseUrl();
  o.channels = {loopbackChannel()};
  o.store = std::make_shared<SharedPreferencesEdgeIpStore>(preferences_facility::instance());
  o.tls = &_tls;
  o.clock = &_clock;
  o.identity = _identity.get();
  o.console = [this](const std::string& line) { _console.push_back(line); };
  o.appVersionResolver = [] { return std::optional<std::string>("1.4.2"); };
  auto client = ApiClient::create(_io.get_executor(), std::move(o));
  _clock.poll();  // the first seeding
  return client;
}

// Takes the flag by reference because the task sets it while the loop is being pumped; a copy
// would stay false until the limit ran out.
void StateFixture::_await(const bool& done) {
  if (!pumpUntil(
          _io, [&] { return done; }, _realLimit))
    throw std::logic_error("task did not finish");
}

void StateFixture::run(Task<void> task) {
  auto out = start(std::move(task));
  _await(out->done);
  // A failure inside the task surfaces in the test as if the test had called the code directly.
  if (out->error) std::rethrow_exception(out->error);
}

// Returns without pumping the loop. The task moves on when a later run(), settle(), waitUntil() or
// advance() does so, which lets a test act while it is still under way.
std::shared_ptr<TaskOutcome<bool>> StateFixture::start(Task<void> task) {
  return launch(_io.get_executor(), finished(std::move(task)));
}

void StateFixture::settle() { pumpUntilQuiet(_io); }

bool StateFixture::waitUntil(const std::function<bool()>& done) { return pumpUntil(_io, done, _realLimit); }

void StateFixture::advance(Duration d) {
  advanceWithSockets(_io, _clock, d);
  _backend->setWallTime(_clock.wallNow());
}

std::string StateFixture::issueToken(const std::string& subject, Duration left) {
  // The expiry counts from the test clock, not from real time: one hour of `left` ends when
  // advance() has moved an hour, and a negative value names a moment already past.
  return _backend->issueToken(subject, _clock.wallNow() + std::chrono::duration_cast<WallTime::duration>(left));
}

void StateFixture::storeToken(const std::string& token) { run(container().apiClient()->saveToken(token)); }

std::optional<std::string> StateFixture::storedToken() { return run(container().apiClient()->getToken()); }

// Matches any part of a line, among all the lines gathered from both the container and the API
// client.
bool StateFixture::said(const std::string& piece) const {
  for (const auto& line : _console) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> StateFixture::uiLogLines() const {
  std::vector<std::string> lines;
  const auto file = UiLog::currentFile();
  // Without a current log file the result is an empty list, not an error.
  if (!file) return lines;
  std::ifstream in(*file);
  for (std::string line; std::getline(in, line);) {
    // Strips a leading bracketed prefix: "[x] saved" becomes "saved", as the text starts two
    // characters after the bracket. A line that does not open with a bracket is kept whole, even
    // if "] " occurs later in it.
    const auto end = line.find("] ");
    lines.push_back(line.rfind('[', 0) == 0 && end != std::string::npos ? line.substr(end + 2) : line);
  }
  return lines;
}

}  // namespace talpex::testkit
