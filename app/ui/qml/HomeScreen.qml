import QtQuick
import Talpex.Ui

// The home page (a placeholder until the home screen lands): the product's
// name and a sign-out button.
ScreenShell {
    id: root

    property var pageArgs: ({})

    objectName: "homeScreen"

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 24

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            source: "assets/icons/app_logo.svg"
            sourceSize: Qt.size(96, 96)
        }
        Text {
            objectName: "homeTitle"
            width: parent.width
            text: "Talpex"
            font: Theme.restyled(Theme.baseFont, Font.Bold, 22)
            color: "#222222"
            horizontalAlignment: Text.AlignHCenter
        }
        PrimaryButton {
            objectName: "signOutButton"
            text: Texts.text("logout")
            onClicked: Shell.signOut()
        }
    }
}
