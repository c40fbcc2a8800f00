#include "app/ui/qt/qt_gui_executor.h"

#include <QMetaObject>
#include <QPointer>

namespace talpex {

QtGuiExecutor::QtGuiExecutor() : _context(new QObject()) {}

QtGuiExecutor::~QtGuiExecutor() { delete _context; }

void QtGuiExecutor::post(Job job) {
  // Qt drops a queued call whose context object has been deleted.
  QMetaObject::invokeMethod(_context, [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

}  // namespace talpex
