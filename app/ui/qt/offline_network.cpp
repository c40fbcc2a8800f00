/*
 * Lets qrc: requests through to Qt and answers the rest with a reply that fails without a
 * connection. The factory makes the managers, createRequest() chooses by scheme, and the refused
 * reply has its error state from construction while its signals wait for the event loop.
 */
#include "app/ui/qt/offline_network.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace talpex {
namespace {

// A reply that has already failed: no connection is ever made.
class RefusedReply final : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    // Left closed, the device would answer a read with Qt's warning instead of calling readData().
    open(QIODevice::ReadOnly);
    setError(ContentAccessDenied, QStringLiteral("the screens make no network request"));
    setFinished(true);
    // Its readers connect after they get it, so the signals come later.
    QMetaObject::invokeMethod(
        this,
        [this] {
          emit errorOccurred(ContentAccessDenied);
          emit finished();
        },
        Qt::QueuedConnection);
  }

  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

}  // namespace

QNetworkReply* OfflineNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                          QIODevice* data) {
  if (request.url().scheme() == QStringLiteral("qrc")) return QNetworkAccessManager::createRequest(op, request, data);
  // The manager is the parent, so a reply that its reader never deletes goes with the manager at
  // the latest.
  return new RefusedReply(op, request, this);
}

QNetworkAccessManager* OfflineNetworkFactory::create(QObject* parent) {
  return new OfflineNetworkAccessManager(parent);
}

}  // namespace talpex
