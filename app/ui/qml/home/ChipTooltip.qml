import QtQuick
import Talpex.Ui

// The protocol chip's tooltip: a dark rounded box with white text, at most
// `maxWidth` wide, shown by the screen above the chip.
Rectangle {
    id: root

    property string text
    property real maxWidth: 246

    width: Math.min(label.implicitWidth, maxWidth - 20) + 20
    height: label.implicitHeight + 14
    radius: 6
    color: Qt.rgba(0.13, 0.16, 0.2, 0.92)

    Text {
        id: label
        objectName: "chipTooltipText"
        x: 10
        y: 7
        width: Math.min(implicitWidth, root.maxWidth - 20)
        text: root.text
        wrapMode: Text.Wrap
        font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
        color: "#FFFFFF"
    }
}
