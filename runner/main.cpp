// The desktop program: one instance per user and session, a hidden window
// with the application library's root item, and the Qt event loop.

#include <iostream>

#include <QApplication>

#include "app/ui/qt/ui_context.h"
#include "runner/command_line.h"
#include "runner/engine_window.h"
#include "runner/entrypoint_args.h"
#include "runner/qt_platform_choice.h"
#include "runner/single_instance.h"

int main(int argc, char** argv) {
  using namespace talpex;
  // Taken before Qt sees argv: the application library gets the arguments
  // after the program's name, and Qt takes none of them as its own options.
  std::vector<std::string> args = entrypoint_args::collectEntrypointArgs(argc, argv);
  // --help and --version are answered without a display: no Qt object exists yet.
  if (const auto answer = command_line::answer(args)) {
    std::cout << answer->out << std::flush;
    std::cerr << answer->err << std::flush;
    return answer->exitCode;
  }
  qt_platform_choice::apply();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // Closing the window hides it; the tray keeps the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // The menu entry's name, the window's Wayland app id, so that the desktop
  // matches the window to talpex.desktop (on X11 its WM_CLASS does, "Talpex").
  QGuiApplication::setDesktopFileName(QStringLiteral("talpex"));

  SingleInstance instance;
  if (instance.isSecond()) {
    instance.activateFirst();
    return 0;
  }

  UiContext context(Locale{"en", "", ""});
  EngineWindow::Options options;
  options.args = std::move(args);
  EngineWindow window(std::move(options));
  if (!window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720))) return 1;
  // Only now: a start that came before the window existed found nobody.
  instance.listen([&window] { window.activate(); });
  return QApplication::exec();
}
