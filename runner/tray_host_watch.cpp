/*
 * Keeps a cached answer on tray availability and reports when it flips. Bus and X11 signals serve
 * only as hints that start a timer; _check() then asks Qt and ignores an unchanged answer.
 */
#include "runner/tray_host_watch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>

#include "runner/x11_selection_watch.h"

namespace talpex {

namespace {

constexpr int kSettleMs = 200;

}  // namespace

TrayHostWatch::TrayHostWatch()
    : _available(QSystemTrayIcon::isSystemTrayAvailable()),
      _bus(std::make_unique<QDBusServiceWatcher>(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                 QDBusConnection::sessionBus(),
                                                 QDBusServiceWatcher::WatchForOwnerChange)),
      _x11(X11SelectionWatch::create("_NET_SYSTEM_TRAY_S")) {
  _settle.setSingleShot(true);
  _settle.setInterval(kSettleMs);
  QObject::connect(&_settle, &QTimer::timeout, [this] { _check(); });
  // Each signal restarts the timer, so changes at 0 and 150 ms give one check at about 350 ms.
  QObject::connect(_bus.get(), &QDBusServiceWatcher::serviceOwnerChanged, &_settle, [this] { _settle.start(); });
  // Null off X11, where the bus alone gives the hints.
  if (_x11) _x11->setOnChanged([this](bool) { _settle.start(); });
}

TrayHostWatch::~TrayHostWatch() = default;

void TrayHostWatch::_check() {
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  if (available == _available) return;
  _available = available;
  if (_onChanged) _onChanged(available);
}

}  // namespace talpex
