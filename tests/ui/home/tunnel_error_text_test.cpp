// The words a failed tunnel is shown in: the worker's refusal for a port
// that another program holds gets the text table's own, with its address.
#include "app/ui/home/tunnel_error_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/l10n/app_localizations_tables.h"

namespace talpex {
namespace tunnel_error_text_test {
namespace {

TEST(TunnelErrorText, APortHeldByAnotherProgramIsToldWithItsAddress) {
  struct Case {
    std::string error;
    UiText shown;
  };
  const auto held = [](const std::string& address) { return UiText::of("errorPortHeld", {{"address", address}}); };
  const std::vector<Case> cases = {
      // As the start's failure reaches the screen, and bare.
      {"Exception: Service error: port 127.0.0.1:39302 is held by another program", held("127.0.0.1:39302")},
      {"port [::1]:39303 is held by another program", held("[::1]:39303")},
      // Anything else is the tunnel's own words.
      {"Exception: Service error: proxy core exited before its API listened (exit code 1)",
       UiText::verbatim("Exception: Service error: proxy core exited before its API listened (exit code 1)")},
      {"port  is held by another program", UiText::verbatim("port  is held by another program")},
      {"port <b>x</b> is held by another program", UiText::verbatim("port <b>x</b> is held by another program")},
  };
  for (const auto& c : cases) EXPECT_EQ(tunnel_error_text::of(c.error), c.shown) << c.error;

  const auto en = app_localizations::lookupAppLocalizations(Locale{"en", "", ""});
  EXPECT_EQ(ui_text::resolve(held("127.0.0.1:39302"), *en),
            "Port 127.0.0.1:39302 is in use by another program, so Talpex cannot connect. Close that program or ask "
            "an administrator.");
}

}  // namespace
}  // namespace tunnel_error_text_test
}  // namespace talpex
