#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talpex {

// The handler of errors that nobody caught (work started without waiting
// that failed) and of the QML engine's warnings. The first 20 errors are
// written to the diagnostic log as "uncaught: " + the error's text + "\n" +
// at most 8 stack lines; the warnings have their own 20, as "qml warning: " +
// text + "\n" + where, so a warning a binding repeats cannot spend the
// errors' lines. Every one, logged or not, is counted and then handled as the
// platform would without us (written to standard error). Nothing ends the
// process. Any thread.
class UncaughtErrors : public std::enable_shared_from_this<UncaughtErrors> {
 public:
  static constexpr int kLogged = 20;
  static constexpr int kQmlWarningsLogged = 20;
  static constexpr std::size_t kStackLines = 8;

  using Sink = std::function<void(std::string_view)>;
  struct Options {
    Sink log;              // the diagnostic log; empty: UiLog::log
    Sink defaultHandling;  // empty: a line on standard error
  };

  explicit UncaughtErrors(Options options = {});

  // An exception: our own errors bring the stack they were made on; any
  // other gets the stack of this call.
  void report(const std::exception_ptr& error);
  // A warning of the QML engine: its text and its place ("url:line:column").
  void reportQmlWarning(const std::string& text, const std::string& where);

  // How many were reported so far, errors and QML warnings; and how many of
  // them were QML warnings.
  int count() const { return _errors.load() + _qmlWarnings.load(); }
  int qmlWarningCount() const { return _qmlWarnings.load(); }

  // Makes this the handler of every coroutine started without waiting
  // (spawn::start), for the rest of the process or until another is set.
  void install();

  // The log line of an error: "uncaught: <text>\n" + the stack lines joined
  // by "\n" (the first `kStackLines`).
  static std::string logLine(const std::string& text, const std::vector<std::string>& stack);
  // The log line of a QML warning: "qml warning: <text>\n<where>".
  static std::string qmlWarningLine(const std::string& text, const std::string& where);

 private:
  Options _o;
  std::atomic<int> _errors{0};
  std::atomic<int> _qmlWarnings{0};
};

}  // namespace talpex
