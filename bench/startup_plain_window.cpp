// The yardstick of startup_bench: a plain QQuickWindow program with one
// rectangle, shown at once, which writes "runner: first frame" at its first
// swapped frame as the desktop program does.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "bench/first_frame_mark.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQuickWindow window;
  window.setGeometry(10, 10, 350, 440);
  window.setColor(Qt::white);
  first_frame_mark::install(window);
  window.show();
  return QGuiApplication::exec();
}
