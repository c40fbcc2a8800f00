import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A button with a 1-px outline in the theme's primary colour and its label
// in that colour: 40 px high, 12-px corners, as wide as its label needs.
Button {
    id: control

    implicitHeight: 40
    implicitWidth: Math.max(120, contentItem.implicitWidth + 32)
    padding: 0

    background: Rectangle {
        radius: 12
        color: control.down ? "#EEF2FF" : "#FFFFFF"
        border.width: 1
        border.color: Theme.primary
    }
    contentItem: Text {
        text: control.text
        color: Theme.primary
        font: Theme.restyled(Theme.baseFont, Font.Medium, 14)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
