#pragma once

#include <string>
#include <vector>

class QQmlEngine;
class QQuickItem;

namespace talpex {

class Engine;
struct NativeServices;

// What the desktop program hands the application library: the running
// engine, the native services it registered, and the QML engine and root
// item (MyApp) of its window.
struct AppHost {
  Engine& engine;            // started; its GUI executor is the Qt one
  NativeServices& services;  // made by the program; outlive the engine's stop
  QQmlEngine& qml;           // the engine MyApp was loaded with
  QQuickItem& root;          // the MyApp item, the window's content
};

// The application library's entry point. Ignores `args`; wires the shell's
// GUI side to `host.root` and starts the start-up sequence on the engine
// loop. GUI thread; returns at once.
void appMain(std::vector<std::string> args, AppHost host);

}  // namespace talpex
