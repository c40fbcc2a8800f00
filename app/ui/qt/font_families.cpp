/*
 * Translates bundled font names into installed family names through a small table, and registers
 * the icon font with Qt from a fixed path.
 */
#include "app/ui/qt/font_families.h"

#include <QFontDatabase>
#include <QtGlobal>

#include <array>
#include <utility>

namespace talpex::font_families {
namespace {

constexpr std::array<std::pair<std::string_view, const char*>, 4> kInstalled{{
    {"NotoSansSC", "Noto Sans CJK SC"},
    {"NotoSansTC", "Noto Sans CJK TC"},
    {"NotoSans", "Noto Sans"},
    {"NotoSansThai", "Noto Sans Thai"},
}};

constexpr const char* kIconGlyphFile =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

}  // namespace

QString installed(std::string_view bundled) {
  // Names are compared whole and case-sensitively, so "NotoSans" standing before "NotoSansThai"
  // does not capture it.
  for (const auto& [name, family] : kInstalled) {
    if (name == bundled) return QString::fromLatin1(family);
  }
  // A string_view need not end in a null character, so the length is passed along.
  return QString::fromUtf8(bundled.data(), static_cast<qsizetype>(bundled.size()));
}

QStringList installed(const std::string& family, const std::vector<std::string>& fallback) {
  QStringList out{installed(family)};
  for (const std::string& f : fallback) out.append(installed(f));
  return out;
}

QString loadIconGlyphs() {
  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconGlyphFile));
  // addApplicationFont gives -1 on failure. A file may hold several families; the first one is
  // used.
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    qWarning("icon glyph font not loaded from %s", kIconGlyphFile);
    return {};
  }
  return families.front();
}

}  // namespace talpex::font_families
