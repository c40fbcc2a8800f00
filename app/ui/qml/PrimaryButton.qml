import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A filled button across its column: 44 px high, 12-px corners, white
// 16-px semibold text.
Button {
    id: control

    property color fill: Theme.primary

    width: parent ? parent.width : implicitWidth
    height: 44
    padding: 0

    background: Rectangle {
        radius: 12
        color: control.fill
    }
    contentItem: Text {
        text: control.text
        color: "#FFFFFF"
        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 16)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
