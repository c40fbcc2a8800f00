import QtQuick
import Talpex.Ui

// The quit confirmation: a white card 240 px wide with 16-px corners and a
// shadow, the title `confirmExit`, the message `confirmExitMessage` and two
// buttons side by side, `cancel` and `exit` in red. It does not close itself.
Item {
    id: root

    signal cancel()
    signal confirm()

    objectName: "quitConfirmCard"
    width: 240
    height: content.height + 40

    CardShadow {
        anchors.fill: face
        anchors.margins: -blur
        anchors.topMargin: 4 - blur
        anchors.bottomMargin: -4 - blur
        radius: 16
        blur: 16
        color: Qt.rgba(0, 0, 0, 0.10)
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 16
        color: "#FFFFFF"
    }

    Column {
        id: content
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 8

        Text {
            objectName: "quitTitle"
            width: parent.width
            text: Texts.text("confirmExit")
            font: Theme.restyled(Theme.titleLarge.font, Font.DemiBold, 18)
            color: "#222222"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "quitMessage"
            width: parent.width
            text: Texts.text("confirmExitMessage")
            font: Theme.bodyMedium.font
            color: "#64748B"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        Row {
            width: parent.width
            spacing: 8
            PlainTextButton {
                objectName: "cancelQuitButton"
                width: (parent.width - 8) / 2
                text: Texts.text("cancel")
                onClicked: root.cancel()
            }
            PrimaryButton {
                objectName: "exitButton"
                width: (parent.width - 8) / 2
                fill: "#EF4444"
                text: Texts.text("exit")
                onClicked: root.confirm()
            }
        }
    }
}
