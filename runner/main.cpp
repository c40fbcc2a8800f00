// The desktop program: one instance per user and session, a hidden window
// with the application library's root item, and the Qt event loop.

#include <QApplication>

#include "app/ui/qt/ui_context.h"
#include "runner/engine_window.h"
#include "runner/entrypoint_args.h"
#include "runner/qt_platform_choice.h"
#include "runner/single_instance.h"

int main(int argc, char** argv) {
  using namespace talpex;
  // Taken before Qt sees argv: the application library gets every argument
  // after the program's name, and Qt takes none of them as its own options.
  std::vector<std::string> args = entrypoint_args::collectEntrypointArgs(argc, argv);
  qt_platform_choice::apply();
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // Closing the window hides it; the tray keeps the program.
  QApplication::setQuitOnLastWindowClosed(false);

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
  instance.setOnActivate([&window] { window.activate(); });
  return QApplication::exec();
}
