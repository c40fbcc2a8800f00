// The line startup_bench waits for: "runner: first frame" on a window's first
// swapped frame, as the desktop program writes it.
#pragma once

#include <QQuickWindow>

#include <iostream>

namespace first_frame_mark {

inline void install(QQuickWindow& window) {
  QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, reported = false]() mutable {
    if (reported) return;
    reported = true;
    std::cout << "runner: first frame" << std::endl;
  });
}

}  // namespace first_frame_mark
