#pragma once

#include <memory>

#include <QJSEngine>

#include "app/l10n/locale.h"

class QQmlEngine;

namespace talpex {

class AppShell;
class CompositorAvailability;
class Engine;
class MessengerAdapter;
class NavigatorAdapter;
class ShellActions;
class SitePagesAdapter;
class TextSource;
class ThemeAdapter;
class TrayAvailability;

// The GUI side's shared adapters, which QML reaches as the singletons of
// Talpex.Ui (Theme, TextSource through Texts, TrayAvailability,
// CompositorAvailability, SitePages).
// One per process, made on the GUI thread after the application object and
// before any QML loads, and kept until the last QML engine is gone.
class UiContext {
 public:
  // Loads the icon glyph font and starts with the theme and texts of `locale`.
  explicit UiContext(const Locale& locale);
  ~UiContext();
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;

  // The live context; StateError when there is none.
  static UiContext& current();

  // Lets `engine` import Talpex.Ui from the library's resources (Qt 6.4 does
  // not look there by itself), takes its network away (OfflineNetworkFactory)
  // and empties every address that is not the program's own (QmlUrlGuard):
  // the screens fetch nothing and read no file they were not built with.
  // Every QML engine the program or its tests make goes through here.
  static void attach(QQmlEngine& engine);

  // The locale in effect changed: the theme's fonts, the texts and Qt's
  // catalogue follow. GUI thread.
  void applyLocale(const Locale& locale);

  ThemeAdapter& theme() { return *_theme; }
  TextSource& texts() { return *_texts; }
  TrayAvailability& tray() { return *_tray; }
  CompositorAvailability& compositor() { return *_compositor; }
  SitePagesAdapter& sitePages() { return *_sitePages; }
  NavigatorAdapter& navigator() { return *_navigator; }
  MessengerAdapter& messenger() { return *_messenger; }
  ShellActions& shellActions() { return *_shellActions; }

  // The engine and its shell, bound by the entry point before any page
  // loads; the pages' adapters reach their controllers through them. The
  // shell is touched only on the engine loop. Null before (and after unbind).
  void bindEngine(Engine* engine, std::weak_ptr<AppShell> shell);
  Engine* engine() const { return _engine; }
  const std::weak_ptr<AppShell>& shell() const { return _shell; }

  // What the adapters' singleton factories return: owned here, never by QML.
  template <typename T>
  static T* exposed(T& adapter) {
    QJSEngine::setObjectOwnership(&adapter, QJSEngine::CppOwnership);
    return &adapter;
  }

 private:
  std::unique_ptr<ThemeAdapter> _theme;
  std::unique_ptr<TextSource> _texts;
  std::unique_ptr<TrayAvailability> _tray;
  std::unique_ptr<CompositorAvailability> _compositor;
  std::unique_ptr<SitePagesAdapter> _sitePages;
  std::unique_ptr<NavigatorAdapter> _navigator;
  std::unique_ptr<MessengerAdapter> _messenger;
  std::unique_ptr<ShellActions> _shellActions;
  Engine* _engine = nullptr;
  std::weak_ptr<AppShell> _shell;
};

}  // namespace talpex
