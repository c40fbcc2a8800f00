import QtQuick
import Talpex.Ui

// The settings page (a placeholder until the settings screens land): its
// header, titled `settings`, whose back button returns to the home screen.
ScreenShell {
    id: root

    property var pageArgs: ({})

    objectName: "settingsScreen"
    anchors.fill: parent

    PlatformHeader {
        objectName: "settingsHeader"
        title: Texts.text("settings")
    }
}
