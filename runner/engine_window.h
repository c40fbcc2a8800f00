#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPoint>
#include <QSize>
#include <QString>

#include "app/platform/native_services.h"
#include "app/ui/qt/app_main.h"
#include "app/ui/shell/engine.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace talpex {

class QtGuiExecutor;
class TrayHostWatch;
class WindowFrame;
class X11SelectionWatch;

// The program's only window and what fills it: a hidden QQuickWindow with
// the application library's root item MyApp, the engine (its GUI executor
// the Qt one), the five native services, and the application library's
// entry point, called once everything is in place. The window stays hidden
// until the application shows it through window management. The debug line
// "runner: first frame" is written when the shown window's first frame has
// been swapped. The desktop is followed as it changes: whether a tray host
// runs (LinuxTrayProbe on the engine loop, TrayAvailability) and, on X11,
// whether a compositor does (the window's frame, CompositorAvailability).
//
// GUI thread, with a QApplication and a UiContext. Destruction stops the
// engine first, then drops what the GUI executor still holds, the services,
// the root item, the QML engine, the window and the engine object, in that
// order.
class EngineWindow {
 public:
  struct Options {
    std::vector<std::string> args;  // handed to the entry point as they are
    Engine::Options engine;         // `gui` is set by open()
    // The application library's entry point; appMain when empty (tests pass their own).
    std::function<void(std::vector<std::string>, AppHost)> entryPoint;
    // The root item: this type of this module.
    QString module = QStringLiteral("Talpex.Ui");
    QString type = QStringLiteral("MyApp");
    // Optional: hears each native service's registrar name as it is registered.
    std::function<void(std::string_view)> onRegistered;
  };

  explicit EngineWindow(Options options);
  ~EngineWindow();
  EngineWindow(const EngineWindow&) = delete;
  EngineWindow& operator=(const EngineWindow&) = delete;

  // Creates the window hidden at the logical origin and size, loads the root
  // item, starts the engine, registers the services and calls the entry
  // point. False when the root item does not load (the errors go to
  // standard error; nothing is shown, nothing started). Once.
  bool open(const QString& title, QPoint origin, QSize size);

  // A second start asked for the window: shown, restored, raised, activated.
  void activate();

  QQuickWindow* window() const { return _window.get(); }
  WindowFrame* frame() const { return _frame.get(); }
  Engine* engine() const { return _engine.get(); }
  NativeServices& services() { return _services; }

 private:
  bool _load();
  void _startEngine();
  void _watchDesktop();
  void _trayAvailable(bool available);
  void _watchFirstFrame();

  Options _o;
  std::unique_ptr<QQuickWindow> _window;
  std::unique_ptr<WindowFrame> _frame;
  std::unique_ptr<X11SelectionWatch> _compositor;
  std::unique_ptr<TrayHostWatch> _tray;
  std::unique_ptr<QQmlEngine> _qml;
  std::unique_ptr<QQuickItem> _root;
  std::shared_ptr<QtGuiExecutor> _gui;
  std::unique_ptr<Engine> _engine;
  NativeServices _services;
};

}  // namespace talpex
