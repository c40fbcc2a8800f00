import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The sign-in button: across its column, 44 px high, green with 12-px
// corners; its text and a small arrow, or, while `busy`, a small spinner in
// their place, the button disabled.
Button {
    id: control

    property bool busy: false

    enabled: !busy
    implicitHeight: 44
    padding: 0

    background: Rectangle {
        radius: 12
        color: control.pressed ? "#059669" : Theme.primary
    }
    contentItem: Item {
        Row {
            objectName: "signInLabel"
            anchors.centerIn: parent
            spacing: 6
            visible: !control.busy

            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: "#FFFFFF"
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 16)
            }
            IconGlyph {
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                text: "\uF054"
                color: "#FFFFFF"
            }
        }
        // A new indicator for each sign-in: it fades in from nothing every
        // time, however soon after the last one the new try starts (a stock
        // indicator restarted while it fades out can stay hidden).
        Loader {
            anchors.centerIn: parent
            width: 26
            height: 26
            active: control.busy
            sourceComponent: BusyIndicator {
                objectName: "signInSpinner"
                padding: 0
                running: false
                palette.dark: "#FFFFFF"
                // Started once made, so that it fades in.
                Component.onCompleted: running = true
            }
        }
    }
}
