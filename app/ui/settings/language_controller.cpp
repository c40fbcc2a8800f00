/*
 * Builds the language page's rows from the choice table and carries out a choice. _rebuild() makes
 * a full new snapshot from the current code, first in create() and then on locale changes, so the
 * mark moves without tracking the old row. A choice starts the change and pops the page; it does
 * not touch the rows itself.
 */
#include "app/ui/settings/language_controller.h"

#include <optional>
#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/l10n/app_language_choices.h"

namespace talpex {

std::shared_ptr<LanguageController> LanguageController::create(SettingsParts parts, std::string pageId) {
  auto controller = std::shared_ptr<LanguageController>(new LanguageController(std::move(parts), std::move(pageId)));
  controller->_rebuild();
  // Registered after the first rebuild, with a raw pointer, so the handle stored in the controller
  // creates no ownership cycle.
  controller->_localeListener = controller->_parts.state->locale()->state().listen(
      [raw = controller.get()](const std::optional<Locale>&, const std::optional<Locale>&) {
        if (raw->_alive) raw->_rebuild();
      });
  return controller;
}

LanguageController::LanguageController(SettingsParts parts, std::string pageId)
    : _parts(std::move(parts)), _pageId(std::move(pageId)) {}

LanguageController::~LanguageController() = default;

void LanguageController::detach() {
  _alive = false;
  _localeListener.reset();
}

void LanguageController::_rebuild() {
  const std::string current = _parts.state->locale()->currentCode();
  LanguageSnapshot s;
  for (const auto& choice : app_language_choices::appLanguageChoices()) {
    LanguageSnapshot::Row row;
    row.code = std::string(choice.code);
    // The system row is translated; the others keep their native names in any interface language.
    row.label = choice.code == "system" ? UiText::of("languageSystem") : UiText::verbatim(std::string(choice.nativeLabel));
    row.marked = row.code == current;
    s.rows.push_back(std::move(row));
  }
  if (s != _snapshot.get()) _snapshot.set(std::move(s));
}

void LanguageController::choose(const std::string& code) {
  if (!_alive) return;
  // Not awaited: the page closes while the new language is stored and applied.
  spawn::start(_parts.executor, _parts.state->locale()->setLocale(code));
  _parts.navigator->pop(_pageId);
}

}  // namespace talpex
