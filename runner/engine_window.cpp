#include "runner/engine_window.h"

#include <iostream>

#include <QCoreApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QUrl>

#include "app/core/utils/debug_console.h"
#include "app/core/utils/platform_flags.h"
#include "app/ui/qt/compositor_availability.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "runner/native_plugins.h"
#include "runner/tray_host_watch.h"
#include "runner/window_frame.h"
#include "runner/x11_selection_watch.h"

namespace talpex {

EngineWindow::EngineWindow(Options options) : _o(std::move(options)) {
  if (!_o.entryPoint) _o.entryPoint = &appMain;
}

EngineWindow::~EngineWindow() {
  // Nothing of the engine runs past this point, so nothing it posts to the
  // GUI reaches the objects below.
  if (_engine) _engine->stop();
  if (_gui) _gui->close();
  _services = NativeServices{};
  _tray.reset();
  _compositor.reset();
  _root.reset();
  _qml.reset();
  _frame.reset();
  _window.reset();
  _engine.reset();
}

bool EngineWindow::open(const QString& title, QPoint origin, QSize size) {
  if (_window) return true;
  QQuickWindow::setDefaultAlphaBuffer(true);
  _window = std::make_unique<QQuickWindow>();
  // The default alpha buffer reaches only OpenGL's surfaces: Qt Quick's
  // software renderer would get an opaque window, its margin black under a
  // compositor.
  QSurfaceFormat format = _window->requestedFormat();
  format.setAlphaBufferSize(8);
  _window->setFormat(format);
  _window->setTitle(title);
  _window->setIcon(QIcon(QStringLiteral(":/qt/qml/Talpex/Ui/assets/icons/app_logo.svg")));
  // Logical pixels: Qt scales them by the screen's device pixel ratio.
  _window->setGeometry(QRect(origin, size));
  _window->create();
  _frame = std::make_unique<WindowFrame>(*_window);
  if (!_load()) return false;
  _startEngine();
  _watchDesktop();
  _services = registerNativePlugins(native_plugins::Host{
      .engine = *_engine,
      .window = *_window,
      .onWindowClosed = [] { QCoreApplication::quit(); },
      .frame = _frame.get(),
      .onRegistered = _o.onRegistered,
  });
  _watchFirstFrame();
  _o.entryPoint(_o.args, AppHost{*_engine, _services, *_qml, *_root});
  return true;
}

bool EngineWindow::_load() {
  _qml = std::make_unique<QQmlEngine>();
  UiContext::attach(*_qml);
  QQmlComponent component(_qml.get());
  // Qt 6.4 has no loadFromModule: a one-line document makes the type.
  component.setData(QStringLiteral("import %1\n%2 {}\n").arg(_o.module, _o.type).toUtf8(), QUrl());
  QObject* made = component.isReady() ? component.create() : nullptr;
  auto* root = qobject_cast<QQuickItem*>(made);
  if (root == nullptr) {
    delete made;
    std::cerr << "runner: cannot load " << _o.module.toStdString() << "." << _o.type.toStdString() << ": "
              << component.errorString().toStdString() << std::endl;
    return false;
  }
  _root.reset(root);
  _root->setParentItem(_window->contentItem());
  return true;
}

void EngineWindow::_startEngine() {
  _gui = std::make_shared<QtGuiExecutor>();
  Engine::Options options = _o.engine;
  options.gui = _gui;
  _engine = std::make_unique<Engine>(std::move(options));
  _engine->start();
}

void EngineWindow::_watchDesktop() {
  // Known before the shell starts: it decides whether the headers offer a
  // minimise button and whether a close hides the window or minimises it.
  _tray = std::make_unique<TrayHostWatch>();
  _tray->setOnChanged([this](bool available) { _trayAvailable(available); });
  _trayAvailable(_tray->available());
  // Elsewhere than on X11 the desktop always composites (or the program
  // cannot tell, offscreen).
  _compositor = X11SelectionWatch::create("_NET_WM_CM_S");
  const auto composited = [this](bool available) {
    debug_console::say(_o.engine.console, available ? "runner: compositor running" : "runner: no compositor");
    _frame->setComposited(available);
    UiContext::current().compositor().setAvailable(available);
  };
  if (_compositor) {
    _compositor->setOnChanged(composited);
    composited(_compositor->owned());
  }
}

void EngineWindow::_trayAvailable(bool available) {
  debug_console::say(_o.engine.console, available ? "runner: tray available" : "runner: no tray");
  _engine->post([available] { LinuxTrayProbe::setAvailable(available); });
  UiContext::current().tray().setAvailable(available);
}

void EngineWindow::_watchFirstFrame() {
  // frameSwapped comes from the render thread, so several may already be
  // queued when the first one runs here: the flag, not the disconnect, makes
  // the line appear once.
  auto connection = std::make_shared<QMetaObject::Connection>();
  auto reported = std::make_shared<bool>(false);
  *connection =
      QObject::connect(_window.get(), &QQuickWindow::frameSwapped, _window.get(), [this, connection, reported] {
        if (*reported || !_window->isVisible()) return;
        *reported = true;
        QObject::disconnect(*connection);
        debug_console::say(_o.engine.console, "runner: first frame");
      });
}

void EngineWindow::activate() {
  if (!_window) return;
  _window->show();
  _window->showNormal();
  _window->raise();
  _window->requestActivate();
}

}  // namespace talpex
