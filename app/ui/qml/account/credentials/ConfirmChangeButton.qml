import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The credential pages' confirm button: across the form, 38 px high, green
// (40 % while disabled), its label replaced by a white spinner while the
// change runs.
Button {
    id: control

    property bool busy: false

    width: parent ? parent.width : implicitWidth
    height: 38
    padding: 0
    opacity: enabled ? 1.0 : 0.4

    background: Rectangle {
        radius: 10
        color: "#10B981"
    }
    contentItem: Item {
        Spinner {
            anchors.centerIn: parent
            width: 18
            height: 18
            color: "#FFFFFF"
            visible: control.busy
        }
        Text {
            anchors.fill: parent
            visible: !control.busy
            text: control.text
            color: "#FFFFFF"
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 14)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
