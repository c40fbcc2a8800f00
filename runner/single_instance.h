#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace talpex {

// One program per user and desktop session. The first instance holds the
// lock file "Talpex_Instance_Mutex.<key>.lock" in the instance folder for
// its whole life and, only while it holds it, listens on the socket
// "Talpex_Instance_Mutex.<key>.sock" beside it. A later start finds the lock
// held, sends "activate\n" (1 s to connect, 1 s to write) and ends with 0,
// whether anyone answered or not; the first instance then brings its window
// forward. A lock left by a dead instance is taken over. Any other failure
// (the folder refused, the lock file not writable) starts as a first
// instance, without the socket.
//
// The folder is the user's own (0700, checked): only the user's processes
// reach the socket, and it takes nothing but "activate\n" (anything else,
// or nothing within 1 s, is dropped).
//
// GUI thread; needs the application object.
class SingleInstance final : public QObject {
 public:
  struct Options {
    QString folder;  // made 0700 when missing; refused when not ours
    QString key;     // a file-name-safe session key
  };
  // $XDG_RUNTIME_DIR/talpex, else talpex in the user's cache folder
  // ($XDG_CACHE_HOME, else ~/.cache, made 0700 when missing); the key from
  // XDG_SESSION_ID, else the display's name.
  static Options productOptions();

  explicit SingleInstance(Options options = productOptions());
  ~SingleInstance() override;

  // Whether another instance holds the lock.
  bool isSecond() const { return _second; }
  // The second instance's part: asks the first to show its window; waits
  // at most 1 s to connect and 1 s to write. Whether the request went out.
  bool activateFirst();
  // The first instance's part: runs on each "activate\n" (GUI thread).
  void setOnActivate(std::function<void()> onActivate) { _onActivate = std::move(onActivate); }
  // Whether the socket listens (first instance with the lock).
  bool listening() const { return _server && _server->isListening(); }

  const QString& lockPath() const { return _lockPath; }
  const QString& socketPath() const { return _socketPath; }

 private:
  void _acquire(const Options& options);
  void _listen();
  void _accept();

  QString _lockPath;
  QString _socketPath;
  std::unique_ptr<QLockFile> _lock;
  std::unique_ptr<QLocalServer> _server;
  std::function<void()> _onActivate;
  bool _second = false;
};

namespace single_instance {

// The request a second instance sends.
inline constexpr char kActivate[] = "activate\n";

// Makes `path` a folder of the calling user's own, mode 0700 (a folder of
// ours with a wider mode is narrowed); an error text when it is refused
// (not a folder, a link, another owner) or cannot be made, nullopt when fine.
std::optional<std::string> prepareFolder(const QString& path);
// The session key from the session id or the display name (a Wayland
// display may be a path): letters, digits, ".", "-" and "_" kept, every
// other byte written as "%" and two hex digits; "default" when neither is set.
QString keyFrom(const QString& sessionId, const QString& display);

}  // namespace single_instance
}  // namespace talpex
