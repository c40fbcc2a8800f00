#include "app/ui/qt/qt_gui_executor.h"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace talpex {

struct QtGuiExecutor::Shared {
  std::mutex lock;
  QObject* target = nullptr;  // cleared by the target's own destructor, under `lock`
};

namespace {

// The jobs' context object. Qt removes the queued calls of a deleted object
// (unrun) after its destructor body, which first makes sure no post reaches
// it any more.
class Target final : public QObject {
 public:
  Target(std::shared_ptr<QtGuiExecutor::Shared> shared, QObject* parent)
      : QObject(parent), _shared(std::move(shared)) {}
  ~Target() override {
    std::lock_guard guard(_shared->lock);
    _shared->target = nullptr;
  }

 private:
  std::shared_ptr<QtGuiExecutor::Shared> _shared;
};

}  // namespace

QtGuiExecutor::QtGuiExecutor() : _shared(std::make_shared<Shared>()) {
  _shared->target = new Target(_shared, QCoreApplication::instance());
}

QtGuiExecutor::~QtGuiExecutor() {
  std::unique_lock guard(_shared->lock);
  QObject* target = _shared->target;
  if (target == nullptr) return;
  if (target->thread() == QThread::currentThread()) {
    guard.unlock();  // the target's destructor takes the lock
    delete target;
    return;
  }
  // Held under the lock, the target cannot be deleted meanwhile.
  target->deleteLater();
}

void QtGuiExecutor::close() {
  QObject* target = nullptr;
  {
    std::lock_guard guard(_shared->lock);
    target = _shared->target;
  }
  // Only the GUI thread deletes the target, and this is it.
  delete target;
}

void QtGuiExecutor::post(Job job) {
  std::lock_guard guard(_shared->lock);
  if (_shared->target == nullptr) return;
  QMetaObject::invokeMethod(_shared->target, [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

}  // namespace talpex
