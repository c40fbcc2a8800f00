#pragma once

#include <QCoreApplication>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTest>

#include <stdexcept>

namespace talpex::testkit {

// A listener on 127.0.0.1 that counts the connections made to it: what an
// image in an outside text points at, to show that nothing fetched it. Made
// once the application exists (UiApp), whose event loop it listens on.
class LoopbackProbe {
 public:
  LoopbackProbe() {
    if (QCoreApplication::instance() == nullptr) throw std::logic_error("a LoopbackProbe before the application");
    if (!_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no loopback listener");
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        ++_connections;
        socket->deleteLater();
      }
    });
  }

  // An address at the listener.
  QString url(const QString& path = QStringLiteral("probe")) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(_server.serverPort()).arg(path);
  }
  // What the outside texts are fed: a tag that would restyle, and an image
  // that would be fetched, were the text read as markup.
  QString boldTag() const { return QStringLiteral("<b>x</b>"); }
  QString imageTag() const { return QStringLiteral("<img src=\"%1\">").arg(url()); }

  // The connections so far, after `ms` of the event loop (a fetch, if one
  // was started, reaches the listener well within that).
  int connectionsAfter(int ms = 500) {
    QTest::qWait(ms);
    return _connections;
  }

 private:
  QTcpServer _server;
  int _connections = 0;
};

}  // namespace talpex::testkit
