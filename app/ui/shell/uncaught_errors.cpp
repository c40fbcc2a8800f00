/*
 * Turns uncaught exceptions and QML warnings into diagnostic log entries and default output. Both
 * report methods follow one path: count, log while the count is below that kind's limit, then pass
 * the bare text to the default handling. The two atomic counters are the state that reports
 * change.
 */
#include "app/ui/shell/uncaught_errors.h"

#include <iostream>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/stack_frames.h"
#include "app/core/utils/ui_log.h"

namespace talpex {

namespace {

std::vector<std::string> stackOf(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the type behind an exception_ptr is found: an Error is caught first and
    // gives the frames it carries.
    std::rethrow_exception(error);
  } catch (const Error& own) {
    return own.frames().lines(UncaughtErrors::kStackLines);
  } catch (...) {
    // Other exceptions carry no stack: this call's own says at least who
    // reported it.
    return StackFrames::capture(2).lines(UncaughtErrors::kStackLines);
  }
}

}  // namespace

UncaughtErrors::UncaughtErrors(Options options) : _o(std::move(options)) {
  if (!_o.log) _o.log = [](std::string_view line) { UiLog::log(line); };
  if (!_o.defaultHandling) {
    _o.defaultHandling = [](std::string_view text) { std::cerr << text << std::endl; };
  }
}

void UncaughtErrors::report(const std::exception_ptr& error) {
  // A null pointer is neither counted nor logged, and stackOf could not rethrow it.
  if (!error) return;
  const std::string text = errors::describe(error);
  // fetch_add returns the count before this report, so the calls that see 0 to 19 log and the 21st
  // sees 20 and does not. Threads reporting together each get a different number.
  const int before = _errors.fetch_add(1);
  if (before < kLogged) _o.log(logLine(text, stackOf(error)));
  _o.defaultHandling(text);
}

void UncaughtErrors::reportQmlWarning(const std::string& text, const std::string& where) {
  const int before = _qmlWarnings.fetch_add(1);
  if (before < kQmlWarningsLogged) _o.log(qmlWarningLine(text, where));
  _o.defaultHandling(text);
}

void UncaughtErrors::install() {
  // The handler owns a reference, so this object lives as long as the handler is kept. It must
  // already be held by a shared_ptr, or shared_from_this() throws.
  spawn::setUncaughtHandler([self = shared_from_this()](std::exception_ptr error) { self->report(error); });
}

std::string UncaughtErrors::logLine(const std::string& text, const std::vector<std::string>& stack) {
  std::string line = "uncaught: " + text + "\n";
  for (std::size_t i = 0; i < stack.size() && i < kStackLines; ++i) {
    if (i > 0) line += "\n";
    line += stack[i];
  }
  return line;
}

std::string UncaughtErrors::qmlWarningLine(const std::string& text, const std::string& where) {
  return "qml warning: " + text + "\n" + where;
}

}  // namespace talpex
