/*
 * Binds each language to its text table and makes the right object for a locale. Each constructor
 * passes its locale name and the matching texts to the base class. The lookup settles traditional
 * Chinese first, then rejects languages without a table, and leaves the rest to `makeTable`.
 */
#include "app/l10n/app_localizations_tables.h"

#include <memory>
#include <string_view>
#include <utility>

namespace talpex {

AppLocalizationsDe::AppLocalizationsDe() : AppLocalizations("de", text_table::forLanguage("de")) {}
AppLocalizationsEn::AppLocalizationsEn() : AppLocalizations("en", text_table::forLanguage("en")) {}
AppLocalizationsEs::AppLocalizationsEs() : AppLocalizations("es", text_table::forLanguage("es")) {}
AppLocalizationsFr::AppLocalizationsFr() : AppLocalizations("fr", text_table::forLanguage("fr")) {}
AppLocalizationsId::AppLocalizationsId() : AppLocalizations("id", text_table::forLanguage("id")) {}
AppLocalizationsRu::AppLocalizationsRu() : AppLocalizations("ru", text_table::forLanguage("ru")) {}
AppLocalizationsTh::AppLocalizationsTh() : AppLocalizations("th", text_table::forLanguage("th")) {}
AppLocalizationsVi::AppLocalizationsVi() : AppLocalizations("vi", text_table::forLanguage("vi")) {}

AppLocalizationsZh::AppLocalizationsZh() : AppLocalizations("zh", text_table::forLanguage("zh")) {}
// Lets a derived class bring its own name and texts while still being an `AppLocalizationsZh`.
AppLocalizationsZh::AppLocalizationsZh(std::string localeName, const TextTable& table)
    : AppLocalizations(std::move(localeName), table) {}

AppLocalizationsZhTw::AppLocalizationsZhTw() : AppLocalizationsZh("zh_TW", text_table::forLanguage("zh_TW")) {}

namespace app_localizations {
namespace {

// `language` is one of the nine that isSupported accepts.
std::unique_ptr<AppLocalizations> makeTable(std::string_view language) {
  if (language == "de") return std::make_unique<AppLocalizationsDe>();
  if (language == "en") return std::make_unique<AppLocalizationsEn>();
  if (language == "es") return std::make_unique<AppLocalizationsEs>();
  if (language == "fr") return std::make_unique<AppLocalizationsFr>();
  if (language == "id") return std::make_unique<AppLocalizationsId>();
  if (language == "ru") return std::make_unique<AppLocalizationsRu>();
  if (language == "th") return std::make_unique<AppLocalizationsTh>();
  if (language == "vi") return std::make_unique<AppLocalizationsVi>();
  // Chinese is the untested last case, so any other language would also end here; callers must
  // check `isSupported` first.
  return std::make_unique<AppLocalizationsZh>();
}

}  // namespace

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale) {
  const std::string language = locale::canonicalLanguage(locale.languageCode);
  // Has to come before the general path, which looks at the language alone and would give
  // simplified texts for TW. Other regions, such as HK, do take that path.
  if (language == "zh" && locale::canonicalRegion(locale.countryCode) == "TW") {
    return std::make_unique<AppLocalizationsZhTw>();
  }
  // Thrown before `makeTable` runs, because that function cannot report an unknown language
  // itself.
  if (!isSupported(locale)) throw UnsupportedLocaleError(locale);
  return makeTable(language);
}

}  // namespace app_localizations
}  // namespace talpex
