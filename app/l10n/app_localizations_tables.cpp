#include "app/l10n/app_localizations_tables.h"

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
AppLocalizationsZh::AppLocalizationsZh(std::string localeName, const TextTable& table)
    : AppLocalizations(std::move(localeName), table) {}

AppLocalizationsZhTw::AppLocalizationsZhTw() : AppLocalizationsZh("zh_TW", text_table::forLanguage("zh_TW")) {}

}  // namespace talpex
