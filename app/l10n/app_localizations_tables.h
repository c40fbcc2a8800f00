#pragma once

#include <string>

#include "app/l10n/app_localizations.h"

namespace talpex {

// One table per language. The texts are data (data/<locale name>.json);
// these classes only bind a locale name to its texts.

class AppLocalizationsDe : public AppLocalizations {
 public:
  AppLocalizationsDe();
};

class AppLocalizationsEn : public AppLocalizations {
 public:
  AppLocalizationsEn();
};

class AppLocalizationsEs : public AppLocalizations {
 public:
  AppLocalizationsEs();
};

class AppLocalizationsFr : public AppLocalizations {
 public:
  AppLocalizationsFr();
};

class AppLocalizationsId : public AppLocalizations {
 public:
  AppLocalizationsId();
};

class AppLocalizationsRu : public AppLocalizations {
 public:
  AppLocalizationsRu();
};

class AppLocalizationsTh : public AppLocalizations {
 public:
  AppLocalizationsTh();
};

class AppLocalizationsVi : public AppLocalizations {
 public:
  AppLocalizationsVi();
};

class AppLocalizationsZh : public AppLocalizations {
 public:
  AppLocalizationsZh();

 protected:
  AppLocalizationsZh(std::string localeName, const TextTable& table);
};

// Traditional script: its own texts for most keys, the simplified text for
// the rest (the zh_TW data falls back to zh).
class AppLocalizationsZhTw : public AppLocalizationsZh {
 public:
  AppLocalizationsZhTw();
};

}  // namespace talpex
