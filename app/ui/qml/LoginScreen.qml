import QtQuick
import Talpex.Ui

// The sign-in page (a placeholder until the sign-in form lands): the
// product's name and, when the page was opened with one, its message.
ScreenShell {
    id: root

    property var pageArgs: ({})

    objectName: "loginScreen"

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            source: "assets/icons/app_logo.svg"
            sourceSize: Qt.size(96, 96)
        }
        Text {
            objectName: "loginTitle"
            width: parent.width
            text: "Talpex"
            font: Theme.restyled(Theme.baseFont, Font.Bold, 22)
            color: "#222222"
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "loginMessage"
            width: parent.width
            visible: text.length > 0
            text: root.pageArgs && root.pageArgs.message ? root.pageArgs.message : ""
            font: Theme.restyled(Theme.baseFont, Font.Normal, 13)
            color: Theme.error
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
