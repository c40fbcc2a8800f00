#pragma once

// The ui families' share of precompiled headers: the engine families' set
// plus Qt's and the ui harness's (see tests/CMakeLists.txt).
#include "tests/precompiled.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/ui_context.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"
