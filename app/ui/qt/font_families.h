#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace talpex::font_families {

// The installed family of a bundled one: "NotoSansSC" is "Noto Sans CJK SC",
// "NotoSansTC" "Noto Sans CJK TC" (fonts-noto-cjk), "NotoSans" "Noto Sans" and
// "NotoSansThai" "Noto Sans Thai" (fonts-noto-core). Any other name is kept.
QString installed(std::string_view bundled);

// The installed families of a family and its fall-backs, in that order.
QStringList installed(const std::string& family, const std::vector<std::string>& fallback);

// Loads the icon glyph font (fonts-materialdesignicons-webfont) from its
// installed file and gives its family; "" (with a warning) when it cannot be
// loaded, so glyphs show as missing characters rather than failing the screen.
QString loadIconGlyphs();

}  // namespace talpex::font_families
