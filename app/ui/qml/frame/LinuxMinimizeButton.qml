import QtQuick
import QtQuick.Window
import Talpex.Ui

// A header control that minimises the window. It shows only while no system
// tray can take the hidden window (TrayAvailability.available is false), and
// takes no space otherwise.
IconButton {
    objectName: "minimizeButton"
    visible: !TrayAvailability.available
    glyph: "\uF5B0"
    onClicked: Window.window.showMinimized()
}
