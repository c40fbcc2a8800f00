import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A filled button across its column: 44 px high, 12-px corners, white
// 16-px semibold text (with `fitLabel`, on one line and smaller when the
// label would not fit).
Button {
    id: control

    property color fill: Theme.primary
    property bool fitLabel: false

    width: parent ? parent.width : implicitWidth
    height: 44
    padding: 0

    background: Rectangle {
        radius: 12
        color: control.fill
        opacity: control.enabled ? 1 : 0.5
    }
    contentItem: Text {
        text: control.text
        color: "#FFFFFF"
        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 16)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: control.fitLabel ? Text.ElideNone : Text.ElideRight
        fontSizeMode: control.fitLabel ? Text.HorizontalFit : Text.FixedSize
        minimumPixelSize: 10
        leftPadding: control.fitLabel ? 6 : 0
        rightPadding: control.fitLabel ? 6 : 0
    }
}
