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
        visible: gate.shows === AuthGateModel.Shows.Restoring

        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Loader {
        anchors.fill: parent
        active: gate.shows !== AuthGateModel.Shows.Restoring
        sourceComponent: gate.shows === AuthGateModel.Shows.Home ? homeScreen : loginScreen
    }

    Component { id: homeScreen; HomeScreen {} }
    Component { id: loginScreen; LoginScreen {} }
}
