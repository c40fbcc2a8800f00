import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A text-only button across its column: 44 px high, #64748B 16-px medium text.
Button {
    id: control

    width: parent ? parent.width : implicitWidth
    height: 44
    padding: 0
    flat: true

    background: Item {}
    contentItem: Text {
        text: control.text
        color: "#64748B"
        font: Theme.restyled(Theme.baseFont, Font.Medium, 16)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
