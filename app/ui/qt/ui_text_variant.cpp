/*
 * Converts a UiText into nested Qt maps, turning its UTF-8 strings into QString and each argument
 * into the type it holds.
 */
#include "app/ui/qt/ui_text_variant.h"

#include <QString>

namespace talpex::ui_text_variant {

QVariantMap of(const UiText& text) {
  QVariantMap args;
  for (const auto& [name, value] : text.args) {
    const QString key = QString::fromStdString(name);
    if (const auto* words = std::get_if<std::string>(&value)) {
      args.insert(key, QString::fromStdString(*words));
    } else {
      // std::int64_t may be long on some platforms, while qint64 is long long, a type QVariant has
      // a constructor for.
      args.insert(key, static_cast<qint64>(std::get<std::int64_t>(value)));
    }
  }
  return QVariantMap{{QStringLiteral("key"), QString::fromStdString(text.key)},
                     {QStringLiteral("args"), args},
                     {QStringLiteral("literal"), QString::fromStdString(text.literal)}};
}

}  // namespace talpex::ui_text_variant
