/*
 * Decides at construction whether this process is the first instance, by trying a lock file in a
 * checked folder, and carries requests from later starts to the first one. The order matters: the
 * folder is checked before the lock is tried, and the socket opens only once the lock is held,
 * since _listen() deletes whatever socket file it finds. A start that finds the lock taken keeps
 * only the paths, and activateFirst() uses them to reach _accept() in the holder.
 */
#include "runner/single_instance.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/platform/platform.h"

namespace talpex {

namespace {

constexpr int kLimitMs = 1000;
// Nine bytes: the array's terminating NUL is neither sent nor awaited.
constexpr qint64 kMaxRequest = sizeof(single_instance::kActivate) - 1;

QString envValue(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

namespace single_instance {

// An existing path passes mkdir with EEXIST, so the checks on the opened descriptor decide. They
// also mend the mode: a folder of ours at 0755 differs from 0700 under the mask 07777 and is
// narrowed. Errors are kept in `refused` rather than returned, so that the descriptor is closed on
// every path.
std::optional<std::string> prepareFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    return "cannot make " + native.toStdString() + ": " + std::strerror(errno);
  }
  // Opened without following a link, so the checks and the mode change are
  // about the folder itself.
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return native.toStdString() + " is not a folder: " + std::strerror(errno);
  struct stat st {};
  std::optional<std::string> refused;
  if (::fstat(fd, &st) != 0) {
    refused = "cannot read " + native.toStdString() + ": " + std::strerror(errno);
  } else if (st.st_uid != ::geteuid()) {
    refused = native.toStdString() + " belongs to another user";
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    refused = "cannot make " + native.toStdString() + " private: " + std::strerror(errno);
  }
  ::close(fd);
  return refused;
}

QString keyFrom(const QString& sessionId, const QString& display) {
  const QByteArray raw = (!sessionId.isEmpty() ? sessionId : display).toUtf8();
  if (raw.isEmpty()) return QStringLiteral("default");
  QString key;
  for (char c : raw) {
    // std::isalnum is undefined for negative values, which a plain char may hold.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '.' || c == '-' || c == '_') {
      key += QLatin1Char(c);
    } else {
      // ":0" becomes "%3a0". A literal "%" is itself written as "%25", so two different names
      // cannot give the same key.
      key += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
    }
  }
  return key;
}

}  // namespace single_instance

SingleInstance::Options SingleInstance::productOptions() {
  Options o;
  const QString runtime = envValue("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime)) {
    o.folder = runtime + QStringLiteral("/talpex");
  } else {
    // Not the temporary folder: another user could make the folder there
    // first, and every start would then go without the guard. The cache
    // folder is in the user's own home.
    const QString cache = QString::fromStdString(platform::folders().cache().string());
    // Only a folder made here is narrowed; an existing cache folder keeps its mode.
    if (!QDir(cache).exists() && QDir().mkpath(cache))
      QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    o.folder = cache + QStringLiteral("/talpex");
  }
  QString display = envValue("DISPLAY");
  if (display.isEmpty()) display = envValue("WAYLAND_DISPLAY");
  o.key = single_instance::keyFrom(envValue("XDG_SESSION_ID"), display);
  return o;
}

SingleInstance::SingleInstance(Options options) { _acquire(options); }

// Closing the server removes its socket file. With the lock released first, a new instance could
// already be listening at that path and would lose its file.
SingleInstance::~SingleInstance() {
  // The socket goes before the lock that guards it.
  if (_server) _server->close();
  _server.reset();
  _lock.reset();
}

void SingleInstance::_acquire(const Options& options) {
  const QString base = options.folder + QStringLiteral("/Talpex_Instance_Mutex.") + options.key;
  _lockPath = base + QStringLiteral(".lock");
  _socketPath = base + QStringLiteral(".sock");
  if (auto refused = single_instance::prepareFolder(options.folder)) {
    std::cerr << "single instance: " << *refused << "; not using it, so a second start of Talpex will not be stopped"
              << std::endl;
    return;
  }
  _lock = std::make_unique<QLockFile>(_lockPath);
  // Never stale by age: only a lock whose owner has died is taken over.
  _lock->setStaleLockTime(0);
  if (_lock->tryLock(0)) {
    _listen();
    return;
  }
  // Only a lock held elsewhere makes this a second instance; other errors, such as a file that
  // cannot be created, leave isSecond() false.
  _second = _lock->error() == QLockFile::LockFailedError;
  if (!_second) std::cerr << "single instance: the lock cannot be taken; starting without it" << std::endl;
  _lock.reset();
}

void SingleInstance::_listen() {
  // A socket file left by a dead instance; the lock makes it ours.
  QLocalServer::removeServer(_socketPath);
  _server = std::make_unique<QLocalServer>();
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::_accept);
  if (!_server->listen(_socketPath)) {
    std::cerr << "single instance: cannot listen: " << _server->errorString().toStdString() << std::endl;
  }
}

void SingleInstance::_accept() {
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so a socket deleted earlier takes the pending abort with
    // it.
    QTimer::singleShot(kLimitMs, socket, [socket] { socket->abort(); });
    auto check = [this, socket] {
      // Waits for nine bytes or a whole line: "act" waits for more, while "no\n" is read at once
      // and dropped by the comparison.
      if (socket->bytesAvailable() < kMaxRequest && !socket->canReadLine()) return;
      const QByteArray request = socket->read(kMaxRequest);
      socket->abort();
      if (request == single_instance::kActivate && _onActivate) _onActivate();
    };
    connect(socket, &QLocalSocket::readyRead, this, check);
    // The request may have arrived before readyRead was connected, and no further signal would
    // announce it.
    check();
  }
}

// Blocks without an event loop. True means the bytes were written, not that the first instance
// acted on them.
bool SingleInstance::activateFirst() {
  QLocalSocket socket;
  socket.connectToServer(_socketPath);
  if (!socket.waitForConnected(kLimitMs)) return false;
  socket.write(single_instance::kActivate, kMaxRequest);
  const bool written = socket.waitForBytesWritten(kLimitMs);
  socket.disconnectFromServer();
  return written;
}

}  // namespace talpex
