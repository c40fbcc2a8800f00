/*
 * Checks in one table when a session's Qt platform is overridden. Only a session with both a
 * Wayland and an X11 display and no platform named expects "xcb"; the other rows expect nullopt,
 * which leaves the choice as it stands. Null and the empty string have to give the same answer for
 * each of the three inputs.
 */
#include "runner/qt_platform_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talpex {
namespace qt_platform_choice_uitest {
namespace {

TEST(QtPlatformChoice, AWaylandSessionRunsOnXWaylandUnlessAPlatformWasAskedForOrThereIsNone) {
  struct Case {
    const char* name;
    const char* qtPlatform;
    const char* wayland;
    const char* x11;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"Wayland with XWayland", nullptr, "wayland-0", ":0", "xcb"},
      {"an empty platform counts as none", "", "wayland-0", ":0", "xcb"},
      {"a platform asked for stays", "wayland", "wayland-0", ":0", std::nullopt},
      {"offscreen stays", "offscreen", "wayland-0", ":0", std::nullopt},
      {"Wayland without XWayland: Qt's choice", nullptr, "wayland-0", nullptr, std::nullopt},
      {"an empty X display is none", nullptr, "wayland-0", "", std::nullopt},
      {"X11 alone: Qt's choice", nullptr, nullptr, ":0", std::nullopt},
      {"an empty Wayland display is none", nullptr, "", ":0", std::nullopt},
  };
  for (const auto& c : cases) {
    // Streaming the row's name tells which session failed, since all rows share this one line.
    EXPECT_EQ(qt_platform_choice::forSession(c.qtPlatform, c.wayland, c.x11), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qt_platform_choice_uitest
}  // namespace talpex
