#pragma once

#include <QVariantMap>

#include "app/l10n/ui_text.h"

namespace talpex::ui_text_variant {

// A snapshot's text as QML passes it to Texts.resolve: {"key", "args",
// "literal"}, parameters as strings or whole numbers.
QVariantMap of(const UiText& text);

}  // namespace talpex::ui_text_variant
