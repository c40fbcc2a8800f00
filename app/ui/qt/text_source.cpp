/*
 * Serves QML with texts from the table of the current locale and keeps Qt's own catalogue in the
 * same language. setLocale() swaps both, then counts up the revision and signals the change.
 * Lookups run against _scope; an Error thrown there ends in _fail() and an empty string, so it
 * does not leave as a C++ exception.
 */
#include "app/ui/qt/text_source.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaType>

#include <cmath>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/qt/ui_context.h"

namespace talpex {
namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

MessageValue messageValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return static_cast<std::int64_t>(v.toLongLong());
    case QMetaType::Double: {
      // JavaScript numbers arrive as doubles; whole ones are integers.
      const double d = v.toDouble();
      // 3.0 becomes the integer 3, while 2.5 goes on as text. The bound 9.0e15 lies under 2^53,
      // 9007199254740992, up to which a double holds every integer exactly, and it keeps the cast
      // in range; NaN and infinities become text too.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
      return utf8(v.toString());
    }
    default: return utf8(v.toString());
  }
}

}  // namespace

// setLocale() gives _scope its table before the first lookup needs it.
TextSource::TextSource(const Locale& locale, QObject* parent) : QObject(parent) { setLocale(locale); }

TextSource::~TextSource() {
  if (_catalogueInstalled) QCoreApplication::removeTranslator(&_qtCatalogue);
}

TextSource* TextSource::create(QQmlEngine*, QJSEngine*) { return UiContext::exposed(UiContext::current().texts()); }

void TextSource::setLocale(const Locale& locale) {
  _scope.table = app_localizations::lookupAppLocalizations(locale_provider::resolveAppLocale({locale}));
  // Takes the table's locale, not the requested one, so Qt's words are asked for in the language
  // the table really has.
  _useQtCatalogue(_scope.table->localeName());
  ++_revision;
  emit changed();
}

void TextSource::_useQtCatalogue(const std::string& localeName) {
  // Taken out before load() replaces its contents. A failed load skips the install and leaves the
  // flag false, which okLabel() and the next removal go by.
  if (_catalogueInstalled) QCoreApplication::removeTranslator(&_qtCatalogue);
  // Qt has no catalogue for some languages (th, id, vi): its source texts stand.
  _catalogueInstalled = _qtCatalogue.load(QLocale(QString::fromStdString(localeName)), QStringLiteral("qtbase"),
                                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                        QCoreApplication::installTranslator(&_qtCatalogue);
}

QString TextSource::localeName() const { return QString::fromStdString(_scope.table->localeName()); }

QString TextSource::okLabel() const {
  // Without Qt's catalogue the label would be Qt's English source word beside
  // the language's own texts; the table's word for the same button stands in.
  return _catalogueInstalled ? QCoreApplication::translate("QPlatformTheme", "OK") : text(QStringLiteral("understood"));
}

QString TextSource::text(const QString& key) const {
  try {
    return QString::fromStdString(l10n(&_scope).text(utf8(key)));
  } catch (const Error& e) {
    _fail(QString::fromStdString(e.text()));
    return {};
  }
}

QString TextSource::formatNamed(const QString& key, const QVariantMap& args) const {
  AppLocalizations::NamedArgs named;
  for (auto it = args.cbegin(); it != args.cend(); ++it) named.emplace_back(utf8(it.key()), messageValue(it.value()));
  try {
    return QString::fromStdString(l10n(&_scope).formatNamed(utf8(key), named));
  } catch (const Error& e) {
    _fail(QString::fromStdString(e.text()));
    return {};
  }
}

QString TextSource::resolve(const QVariantMap& uiText) const {
  const QString key = uiText.value(QStringLiteral("key")).toString();
  // A key wins over a literal; an empty or absent key returns the literal, itself empty if
  // missing.
  if (key.isEmpty()) return uiText.value(QStringLiteral("literal")).toString();
  const QVariantMap args = uiText.value(QStringLiteral("args")).toMap();
  return args.isEmpty() ? text(key) : formatNamed(key, args);
}

// qjsEngine() is null for an object no QML engine knows; the message is then only logged.
void TextSource::_fail(const QString& message) const {
  // A wrong key is a fault of the screen: fail its binding with a QML error.
  if (QJSEngine* js = qjsEngine(this)) {
    js->throwError(message);
  } else {
    qWarning("texts: %s", qPrintable(message));
  }
}

}  // namespace talpex
