// The yardstick of startup_bench: a plain QQuickWindow program with one
// rectangle, shown at once, which writes "runner: first frame" at its first
// swapped frame as the desktop program does.
#include <iostream>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQuickWindow window;
  window.setGeometry(10, 10, 350, 440);
  window.setColor(Qt::white);
  bool reported = false;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
    if (reported) return;
    reported = true;
    std::cout << "runner: first frame" << std::endl;
  });
  window.show();
  return QGuiApplication::exec();
}
