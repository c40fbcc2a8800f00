#pragma once

#include <memory>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/ui/settings/settings_parts.h"

namespace talpex {

// What the site filter opens with: the stored text. The editor's text lives
// in the view from then on and comes back whole with save().
struct SiteFilterSnapshot {
  std::string text;

  bool operator==(const SiteFilterSnapshot&) const = default;
};

// The site filter's engine side. A save stores the text exactly as typed,
// logs its entry count, reconnects a connected tunnel with the new list
// (not awaited) and closes the page. A failing store goes to the
// uncaught-error handler and the page stays open. Engine loop; create() it;
// detach() when the page goes.
class SiteFilterController : public std::enable_shared_from_this<SiteFilterController> {
 public:
  // `pageId` names the page in the navigator's stack, for its own close.
  static std::shared_ptr<SiteFilterController> create(SettingsParts parts, std::string pageId);
  ~SiteFilterController();
  SiteFilterController(const SiteFilterController&) = delete;
  SiteFilterController& operator=(const SiteFilterController&) = delete;

  const Observable<SiteFilterSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  void save(std::string text);

 private:
  friend struct SiteFilterControllerPeer;  // the tests' way in
  SiteFilterController(SettingsParts parts, std::string pageId);

  // The step save() starts.
  Task<void> _save(std::string text);

  SettingsParts _parts;
  std::string _pageId;
  bool _alive = true;
  Observable<SiteFilterSnapshot> _snapshot;
};

}  // namespace talpex
