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
        BusyIndicator {
            objectName: "signInSpinner"
            anchors.centerIn: parent
            width: 26
            height: 26
            padding: 0
            visible: control.busy
            running: control.busy
            palette.dark: "#FFFFFF"
        }
    }
}
