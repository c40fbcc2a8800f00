#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/utils/device_info_manager.h"
#include "app/core/utils/settings_service.h"
#include "app/features/providers/state_container.h"
#include "app/platform/linux/launch_at_startup.h"
#include "testing/fake_backend.h"
#include "testing/fixed_system_locales.h"
#include "testing/task_outcome.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"

namespace talpex::testkit {

// The one edge channel of a client of FakeBackend: its address 127.0.0.2
// under the TLS name "localhost".
EdgeChannel loopbackChannel();

// One StateContainer wired to real parts: the real ApiClient against a
// FakeBackend on loopback, the credential store, the preferences and the
// UiLog in a temp folder, everything on the test's loop and virtual clock.
// Debug lines of the client and the holders are collected. The process-wide
// stores are pointed back to their defaults when the fixture goes away.
class StateFixture {
 public:
  // Where the credential store, the preferences, the key and the UiLog keep
  // their files: the fixture's temp folder, or the product's own places as
  // the environment names them (under a TempHome; the log in the per-user
  // folder, never the shared one).
  enum class Places { fixtureFolder, productDefaults };

  // `subscriptionControl`: where the subscription holder hands its answers'
  // control blocks (asked when the holder is made); empty: nowhere.
  explicit StateFixture(std::function<SubscriptionNotifier::ControlHooks()> subscriptionControl = {},
                        Places places = Places::fixtureFolder);
  ~StateFixture();
  StateFixture(const StateFixture&) = delete;
  StateFixture& operator=(const StateFixture&) = delete;

  FakeBackend& backend() { return *_backend; }
  StateContainer& container() { return *_container; }
  VirtualClock& clock() { return _clock; }
  asio::io_context& io() { return _io; }
  SettingsService& settings() { return *_settings; }
  // A client context that trusts the backend's certificate (for other
  // clients of the same peer, such as a download's).
  boost::asio::ssl::context& tls() { return _tls; }
  const TempDir& dir() const { return _dir; }
  // The credential store's file (to plant or replace what protects it).
  std::filesystem::path credentialFile() const;

  // Runs the task to its end, pumping the loop while real sockets work (not
  // moving virtual time), and gives its result or rethrows its failure.
  template <typename T>
  T run(Task<T> task) {
    auto out = start(std::move(task));
    _await(out->done);
    if (out->error) std::rethrow_exception(out->error);
    return std::move(*out->value);
  }
  void run(Task<void> task);
  // Starts the task (inline up to its first suspension); its outcome fills
  // in later (a void task's value is true once it ended well).
  template <typename T>
  std::shared_ptr<TaskOutcome<T>> start(Task<T> task) {
    return launch(_io.get_executor(), std::move(task));
  }
  std::shared_ptr<TaskOutcome<bool>> start(Task<void> task);
  // Runs the loop until the sockets have been quiet a moment.
  void settle();
  // Runs the loop until `done` holds (at most 10 s of real time); whether it did.
  bool waitUntil(const std::function<bool()>& done);
  // Moves virtual time (the backend's wall time too), letting socket work end
  // before each deadline.
  void advance(Duration d);
  // How many attempts of the subscription's loads have failed so far.
  int failedSubscriptionAttempts() const;
  // Walks a load of the subscription that fails through its three attempts
  // (1 s, then 3 s apart), moving virtual time only once each attempt's
  // failure is back: a read is real socket work, which a jump of virtual
  // time or a quiet spell may outrun on a loaded machine (the next attempt's
  // timer would then be armed after the jump and never fire). `before` is
  // the count of failed attempts before the load began; whether all three
  // came back in time.
  bool failSubscriptionLoad(int before);

  // A token from the backend for `subject` that expires `left` after now.
  std::string issueToken(const std::string& subject, Duration left);
  // Writes a token into the credential store as a sign-in would.
  void storeToken(const std::string& token);
  std::optional<std::string> storedToken();
  std::vector<std::string> consoleLines() const { return _console; }
  // Whether any console line contains `piece`.
  bool said(const std::string& piece) const;
  // The messages of ui.log, time stamps cut off.
  std::vector<std::string> uiLogLines() const;

 private:
  std::shared_ptr<ApiClient> _makeClient();
  void _await(const bool& done);

  Places _places;
  TempDir _dir{"talpex-state"};
  TlsFixture _ca{_dir.path()};
  std::unique_ptr<FakeBackend> _backend;
  asio::io_context _io;
  VirtualClock _clock{_io};
  boost::asio::ssl::context _tls;
  std::unique_ptr<DeviceInfoManager> _identity;
  std::unique_ptr<LaunchAtStartup> _launch;
  std::unique_ptr<SettingsService> _settings;
  FixedSystemLocales _systemLocales{{"en_US"}};
  std::vector<std::string> _console;
  std::unique_ptr<StateContainer> _container;
  std::chrono::milliseconds _realLimit{10000};
};

}  // namespace talpex::testkit
