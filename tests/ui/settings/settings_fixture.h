#pragma once
// The settings screens' controllers over the shell's real parts, beside the
// home screen's (HomeFixture: the state container against FakeBackend on
// the virtual clock, the tunnel bridge over a GatedWorkerScript, the VPN
// providers). Navigation, opened addresses, log and debug lines and exits
// are recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/settings/settings_parts.h"
#include "tests/ui/home/home_fixture.h"

namespace talpex::settingstest {

using namespace std::chrono_literals;
using testkit::FakeBackend;
using Answer = testkit::GatedWorkerScript::Answer;

class SettingsFixture : public hometest::HomeFixture {
 protected:
  SettingsParts settingsParts() {
    SettingsParts p;
    static_cast<ScreenParts&>(p) = screenParts();
    p.timeZone = "UTC";
    p.exit = [this](int code) { exits.push_back(code); };
    return p;
  }

  // Signed in, the home screen open without an automatic start, then the
  // tunnel switched on through it.
  void connectThroughHome() {
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
    openHome();
    sf.run(HomeControllerPeer::onToggleConnection(*home));
    ASSERT_EQ(status(), VpnStatus::connected);
    script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
    sf.settle();
  }
  void openQuietly() {
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
    openHome();
  }

  int stops() const { return script.count("stop"); }
  int starts() const { return script.count("start"); }
  // The last start's configuration as the worker got it.
  std::string lastStart() {
    std::string out;
    for (const auto& request : worker->requests()) {
      if (json_read::parse(request).value("cmd", "") == "start") out = request;
    }
    return out;
  }
  Navigation pushOf(const char* page) { return Navigation{Navigation::Kind::push, page, {}}; }
  Navigation popOf(const std::string& id) { return Navigation{Navigation::Kind::pop, id, {}}; }
};

}  // namespace talpex::settingstest
