#pragma once

#include <memory>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/settings/settings_parts.h"

namespace talpex {

// What the about page shows beside its entries: "V" and the version.
struct AboutSnapshot {
  std::string versionText = "V";

  bool operator==(const AboutSnapshot&) const = default;
};

// The about page's engine side: the site's pages opened directly (not
// awaited), the feedback and version pages. Engine loop; create() it;
// detach() when the page goes.
class AboutController : public std::enable_shared_from_this<AboutController> {
 public:
  static constexpr const char* kTermsPath = "/terms";
  static constexpr const char* kPrivacyPath = "/privacy";

  // `version`: the application's version; empty: the build's.
  static std::shared_ptr<AboutController> create(SettingsParts parts, std::string version = {});
  ~AboutController();
  AboutController(const AboutController&) = delete;
  AboutController& operator=(const AboutController&) = delete;

  const Observable<AboutSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  void visitWebsite();
  void termsOfService();
  void privacyPolicy();
  void suggestionFeedback();
  void softwareUpdate();

 private:
  AboutController(SettingsParts parts, const std::string& version);

  void _open(std::string path);

  SettingsParts _parts;
  bool _alive = true;
  Observable<AboutSnapshot> _snapshot;
};

}  // namespace talpex
