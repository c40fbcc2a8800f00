#include "runner/engine_window.h"

#include <iostream>

#include <QCoreApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QSystemTrayIcon>

#include "app/core/utils/debug_console.h"
#include "app/core/utils/platform_flags.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "runner/native_plugins.h"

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
  _root.reset();
  _qml.reset();
  _window.reset();
  _engine.reset();
}

bool EngineWindow::open(const QString& title, QPoint origin, QSize size) {
  if (_window) return true;
  QQuickWindow::setDefaultAlphaBuffer(true);
  _window = std::make_unique<QQuickWindow>();
  _window->setTitle(title);
  _window->setIcon(QIcon(QStringLiteral(":/qt/qml/Talpex/Ui/assets/icons/app_logo.svg")));
  // Logical pixels: Qt scales them by the screen's device pixel ratio.
  _window->setGeometry(QRect(origin, size));
  _window->create();
  if (!_load()) return false;
  _startEngine();
  _services = registerNativePlugins(native_plugins::Host{
      .engine = *_engine,
      .window = *_window,
      .onWindowClosed = [] { QCoreApplication::quit(); },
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
  // Known before the shell starts: it decides whether the headers offer a
  // minimise button.
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  _engine->post([tray] { LinuxTrayProbe::setAvailable(tray); });
  UiContext::current().tray().setAvailable(tray);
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
