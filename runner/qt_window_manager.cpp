/*
 * Controls the program's window from the engine loop and reports what happens to it. Each request
 * passes through _onWindow, which runs it as a GUI job once it has checked that the window and its
 * Watcher still exist. In the other direction, Watcher listens to Qt's signals and close events,
 * and its sink posts them through the engine gate to be set as WindowEvents. Close prevention
 * lives in Watcher, on the GUI thread.
 */
#include "runner/qt_window_manager.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QScreen>

#include <optional>
#include <type_traits>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

// The window's side on the GUI thread: turns Qt's signals and close events
// into the service's events, and keeps close prevention.
class QtWindowManager::Watcher final : public QObject {
 public:
  using Emit = std::function<void(WindowEvent::Kind)>;

  // The window's present states are stored at the start, so the first change is compared with the
  // real state.
  Watcher(QQuickWindow& window, Emit sink, std::function<void()> onClosed)
      : _window(&window),
        _watched(&window),
        _emit(std::move(sink)),
        _onClosed(std::move(onClosed)),
        _states(window.windowStates()) {
    window.installEventFilter(this);
    connect(&window, &QWindow::visibleChanged, this,
            [this](bool visible) { _emit(visible ? WindowEvent::Kind::show : WindowEvent::Kind::hide); });
    connect(&window, &QWindow::activeChanged, this,
            [this] { _emit(_window->isActive() ? WindowEvent::Kind::focus : WindowEvent::Kind::blur); });
    // The signal carries a single Qt::WindowState, while the window can hold several at once, so
    // the full set is read from it.
    connect(&window, &QWindow::windowStateChanged, this, [this] { _stateChanged(_window->windowStates()); });
  }
  ~Watcher() override {
    if (_window) _window->removeEventFilter(this);
  }

  // Written by a GUI job and read by eventFilter on the same thread, so it needs no lock.
  bool preventClose = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Compared as a plain QObject: the filter also sees the events of a
    // window in the middle of its destruction.
    if (event->type() != QEvent::Close || watched != _watched) return false;
    // Sent before prevention is looked at, so listeners hear of the close request either way.
    _emit(WindowEvent::Kind::close);
    if (preventClose) {
      event->ignore();
      // Returning true keeps the event from the window, which stays open.
      return true;
    }
    if (_onClosed) _onClosed();
    return false;
  }

 private:
  // Compares the old and new states flag by flag, so one change can give two events. Going from
  // maximized to maximized and minimized gives only minimize; going from maximized to minimized
  // alone gives minimize, then unmaximize.
  void _stateChanged(Qt::WindowStates next) {
    const Qt::WindowStates previous = std::exchange(_states, next);
    const bool wasMinimized = previous.testFlag(Qt::WindowMinimized);
    const bool isMinimized = next.testFlag(Qt::WindowMinimized);
    if (isMinimized && !wasMinimized) _emit(WindowEvent::Kind::minimize);
    if (!isMinimized && wasMinimized) _emit(WindowEvent::Kind::restore);
    const bool wasMaximized = previous.testFlag(Qt::WindowMaximized);
    const bool isMaximized = next.testFlag(Qt::WindowMaximized);
    if (isMaximized && !wasMaximized) _emit(WindowEvent::Kind::maximize);
    if (!isMaximized && wasMaximized) _emit(WindowEvent::Kind::unmaximize);
  }

  QPointer<QQuickWindow> _window;
  // Used for comparison only and not dereferenced.
  const QObject* _watched;
  Emit _emit;
  std::function<void()> _onClosed;
  Qt::WindowStates _states;
};

namespace qt_window_manager {

void applyOptions(QQuickWindow& window, const WindowOptions& options, WindowFrame& frame) {
  // Back to the normal state first, since the size and position below are meant for a normal
  // window.
  window.setWindowStates(Qt::WindowNoState);
  Qt::WindowFlags flags = window.flags();
  flags.setFlag(Qt::FramelessWindowHint, options.titleBarStyle == WindowOptions::TitleBarStyle::hidden);
  // Qt marks a tool window as one the taskbar leaves out.
  flags.setFlag(Qt::Tool, options.skipTaskbar);
  window.setFlags(flags);
  std::optional<QSize> size;
  if (options.width || options.height) {
    // A missing side keeps its present value: a width of 800 alone on a 1280x720 window asks for
    // 800x720. With neither given, fit() receives no size.
    size = QSize(options.width.value_or(window.width()), options.height.value_or(window.height()));
  }
  frame.fit(size, options.transparentBackground);
  if (options.center) {
    if (QScreen* screen = window.screen()) {
      // Centring uses the window's current width and height, so it comes after fit(). In an area
      // of 1920x1040 at (0, 40), a 1280x720 window goes to x = 640 / 2 = 320 and y = 40 + 320 / 2
      // = 200.
      const QRect area = screen->availableGeometry();
      window.setPosition(area.x() + (area.width() - window.width()) / 2,
                         area.y() + (area.height() - window.height()) / 2);
    }
  }
  if (options.title) window.setTitle(QString::fromStdString(*options.title));
}

}  // namespace qt_window_manager

// Makes its own frame only when none is passed in. _frame is initialised from _ownFrame, so
// _ownFrame must stay declared before it in the class.
QtWindowManager::QtWindowManager(GuiCall& gui, EngineGate engine, QQuickWindow& window, std::function<void()> onClosed,
                                 WindowFrame* frame)
    : _gui(gui),
      _engine(std::move(engine)),
      _window(&window),
      _ownFrame(frame != nullptr ? nullptr : std::make_unique<WindowFrame>(window)),
      _frame(frame != nullptr ? frame : _ownFrame.get()) {
  auto sink = [engine = _engine, events = &_events](WindowEvent::Kind kind) {
    // The service outlives the engine's stop, after which the gate drops this.
    engine.post([events, kind] { events->set(WindowEvent{kind}); });
  };
  _watcher = std::make_unique<Watcher>(window, std::move(sink), std::move(onClosed));
  _watcherRef = _watcher.get();
}

QtWindowManager::~QtWindowManager() = default;

// Wraps the work in a GUI job and hands its result back to the awaiting caller. The pointers are
// tested inside the job, because the window can go away between queueing and running.
template <typename T>
Task<T> QtWindowManager::_onWindow(std::function<T(QQuickWindow&, Watcher&)> work) {
  std::function<T()> job = [window = _window, watcher = _watcherRef, work = std::move(work)]() -> T {
    if (!window || !watcher) throw StateError("the window is gone");
    return work(*window, *watcher);
  };
  if constexpr (std::is_void_v<T>) {
    auto call = _gui.run<void>(std::move(job));
    co_await std::move(call);
  } else {
    auto call = _gui.run<T>(std::move(job));
    co_return co_await std::move(call);
  }
}

// The empty job still makes the round trip, so this completes after the GUI thread has run it and
// fails when the window is gone.
Task<void> QtWindowManager::ensureInitialized() {
  auto call = _onWindow<void>([](QQuickWindow&, Watcher&) {});
  co_await std::move(call);
}

Task<void> QtWindowManager::waitUntilReadyToShow(WindowOptions options, ReadyCallback onReady) {
  // The window was created with the program, so it is ready once the options are in.
  auto call = _onWindow<void>([options = std::move(options), frame = _frame](QQuickWindow& w, Watcher&) {
    qt_window_manager::applyOptions(w, options, *frame);
  });
  co_await std::move(call);
  // Started as a task of its own on the engine's executor and not awaited, so this call can finish
  // before the callback does. If applying the options throws, the callback is not started.
  if (onReady) spawn::start(_engine.executor(), spawn::invoke(std::move(onReady)));
}

Task<void> QtWindowManager::setAsFrameless() {
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) { w.setFlag(Qt::FramelessWindowHint, true); });
  co_await std::move(call);
}

Task<void> QtWindowManager::setHasShadow(bool hasShadow) {
  // The Qt flag asks for no shadow, hence the negation.
  auto call =
      _onWindow<void>([hasShadow](QQuickWindow& w, Watcher&) { w.setFlag(Qt::NoDropShadowWindowHint, !hasShadow); });
  co_await std::move(call);
}

Task<void> QtWindowManager::setPreventClose(bool preventClose) {
  auto call = _onWindow<void>([preventClose](QQuickWindow&, Watcher& watcher) { watcher.preventClose = preventClose; });
  co_await std::move(call);
}

Task<void> QtWindowManager::show() {
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) {
    // showNormal() would clear the maximized state, so a window hidden while maximized is shown
    // maximized again. Either call also brings back a minimized window.
    if (w.windowStates().testFlag(Qt::WindowMaximized)) {
      w.showMaximized();
    } else {
      w.showNormal();
    }
  });
  co_await std::move(call);
}

Task<void> QtWindowManager::hide() {
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) { w.hide(); });
  co_await std::move(call);
}

Task<void> QtWindowManager::focus() {
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) {
    // raise() only changes the stacking order; keyboard focus has to be requested separately.
    // Neither shows a hidden window.
    w.raise();
    w.requestActivate();
  });
  co_await std::move(call);
}

Task<bool> QtWindowManager::isVisible() {
  auto call = _onWindow<bool>([](QQuickWindow& w, Watcher&) { return w.isVisible(); });
  co_return co_await std::move(call);
}

Task<bool> QtWindowManager::isMaximized() {
  // Reads the flag from the full set, so a window that is both maximized and minimized counts as
  // maximized.
  auto call = _onWindow<bool>([](QQuickWindow& w, Watcher&) { return w.windowStates().testFlag(Qt::WindowMaximized); });
  co_return co_await std::move(call);
}

Task<void> QtWindowManager::unmaximize() {
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) {
    Qt::WindowStates states = w.windowStates();
    // Clears only the maximized flag, so a minimized window stays minimized. A window that is not
    // maximized is left untouched.
    if (states.testFlag(Qt::WindowMaximized)) w.setWindowStates(states & ~Qt::WindowMaximized);
  });
  co_await std::move(call);
}

Task<void> QtWindowManager::minimize() {
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) { w.showMinimized(); });
  co_await std::move(call);
}

// The result of startSystemMove() is dropped, so the call completes normally even when no move
// begins.
Task<void> QtWindowManager::startDragging() {
  // A platform without system moves (offscreen) leaves the window where it is.
  auto call = _onWindow<void>([](QQuickWindow& w, Watcher&) { w.startSystemMove(); });
  co_await std::move(call);
}

}  // namespace talpex
