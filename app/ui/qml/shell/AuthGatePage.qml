import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The application's first page: a spinner while the stored sign-in is being
// restored, then the home screen or the sign-in screen.
Item {
    id: root

    property var pageArgs: ({})

    objectName: "authGate"

    AuthGateModel {
        id: gate
    }

    ScreenShell {
        objectName: "gateRestoring"
        anchors.fill: parent
        visible: gate.shows === "restoring"

        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Loader {
        anchors.fill: parent
        active: gate.shows !== "restoring"
        sourceComponent: gate.shows === "home" ? homeScreen : loginScreen
    }

    Component { id: homeScreen; HomeScreen {} }
    Component { id: loginScreen; LoginScreen {} }
}
