#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/observable.h"
#include "app/l10n/ui_text.h"
#include "app/ui/settings/settings_parts.h"

namespace talpex {

// The language page's rows, in the choice table's order; the row of the
// stored choice is marked (none when the table lacks the stored code).
struct LanguageSnapshot {
  struct Row {
    std::string code;
    UiText label;
    bool marked = false;

    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;

  bool operator==(const LanguageSnapshot&) const = default;
};

// The language page's engine side. A choice stores the code and switches
// the interface's language without being awaited, and the page closes at
// once. Engine loop; create() it; detach() when the page goes.
class LanguageController : public std::enable_shared_from_this<LanguageController> {
 public:
  // `pageId` names the page in the navigator's stack, for its own close.
  static std::shared_ptr<LanguageController> create(SettingsParts parts, std::string pageId);
  ~LanguageController();
  LanguageController(const LanguageController&) = delete;
  LanguageController& operator=(const LanguageController&) = delete;

  const Observable<LanguageSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  void choose(const std::string& code);

 private:
  LanguageController(SettingsParts parts, std::string pageId);

  void _rebuild();

  SettingsParts _parts;
  std::string _pageId;
  bool _alive = true;
  Observable<LanguageSnapshot> _snapshot;
  ListenHandle _localeListener;
};

}  // namespace talpex
