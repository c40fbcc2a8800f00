#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

namespace talpex {

// The network access of the program's QML engines: none. Every request that
// is not for the program's own resources (qrc:) fails at once, before any
// connection, so an address that reaches the engine from outside (an image
// in a text read as markup, a source bound to a backend value) is never
// fetched. Files and qrc: images do not go through a manager at all.
class OfflineNetworkAccessManager final : public QNetworkAccessManager {
 public:
  explicit OfflineNetworkAccessManager(QObject* parent) : QNetworkAccessManager(parent) {}

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override;
};

// Makes an OfflineNetworkAccessManager for each thread of an engine that
// asks (the image reader has its own). Stateless; one serves every engine.
class OfflineNetworkFactory final : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override;
};

}  // namespace talpex
