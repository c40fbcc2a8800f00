/*
 * Turns a country code into the address of a bundled SVG, with the United Nations flag as the
 * fallback. A code is checked for letters, lowered and looked up among the resources before its
 * address is given out.
 */
#include "app/ui/qt/flag_images.h"

#include <QFile>

namespace talpex::flag_images {
namespace {

// QFile needs this ":/" form, while address() puts "qrc" in front to make the URL that QML loads.
constexpr const char* kFolder = ":/qt/qml/Talpex/Ui/flags/";
constexpr const char* kUnitedNations = "_united_nations";

QString address(const QString& name) { return QStringLiteral("qrc") + QLatin1String(kFolder) + name + ".svg"; }

bool plainCode(std::string_view code) {
  // An empty code, or one longer than three letters, gets the fallback flag.
  if (code.empty() || code.size() > 3) return false;
  for (const char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

QString source(std::string_view countryCode) {
  // Only letters name a file: a code can never reach another resource.
  if (!plainCode(countryCode)) return address(QLatin1String(kUnitedNations));
  const QString name = QString::fromLatin1(countryCode.data(), static_cast<qsizetype>(countryCode.size())).toLower();
  if (name == QStringLiteral("un") || !QFile::exists(QLatin1String(kFolder) + name + ".svg")) {
    return address(QLatin1String(kUnitedNations));
  }
  return address(name);
}

}  // namespace talpex::flag_images
