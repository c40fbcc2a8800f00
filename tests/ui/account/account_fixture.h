#pragma once
// The account pages' controllers over the real state container: the real
// backend client against FakeBackend (its /me, /devices, /devices/delete,
// /subscription and /auth/sso-token scripted here), on the virtual clock.
// Navigation requests and the addresses opened are recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/shell/root_messenger.h"
#include "app/ui/shell/root_navigator.h"
#include "testing/fake_url_launcher.h"
#include "testing/state_fixture.h"

namespace talpex::accounttest {

using Backend = testkit::FakeBackend;

class AccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator.attach([](std::function<void()> job) { job(); },
                     [this](const Navigation& n) { navigations.push_back(n); });
    messenger.attach([](std::function<void()> job) { job(); },
                     [this](const TransientMessage& m) { messages.push_back(m); });
    auto& b = sf.backend();
    b.route("GET", "/me", [this](const Backend::Request&, const Backend::Params&) {
      auto reply = Backend::envelope(200, "ok", Json{{"id", "7"}, {"uuid", "u-7"}, {"username", "ann"}, {"email", email}});
      if (profileGate) reply.after(profileGate);
      return reply;
    });
    b.route("GET", "/subscription", [this](const Backend::Request&, const Backend::Params&) {
      auto reply = Backend::envelope(200, "ok", Json{{"status", "ACTIVE"}, {"daysRemaining", 30}});
      if (subscriptionGate) reply.after(subscriptionGate);
      return reply;
    });
  }
  void TearDown() override { sf.settle(); }

  // Signed in from a stored token, as the gate leaves it; the background
  // check's profile request is answered unless the profile is held.
  void signIn() {
    sf.storeToken(sf.issueToken("user-7", std::chrono::hours(24 * 30)));
    ASSERT_TRUE(sf.run(sf.container().auth()->restoreSession()));
  }
  int requests(const std::string& method, const std::string& path) { return sf.backend().count(method, path); }
  bool said(const std::string& piece) const {
    for (const auto& line : console) {
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }

  testkit::StateFixture sf;
  RootNavigator navigator;
  RootMessenger messenger;
  testkit::FakeUrlLauncher launcher;
  std::vector<Navigation> navigations;
  std::vector<TransientMessage> messages;
  std::vector<std::string> console;
  std::string email = "ann@example.com";
  std::shared_ptr<Backend::Gate> profileGate;
  std::shared_ptr<Backend::Gate> subscriptionGate;
};

}  // namespace talpex::accounttest
