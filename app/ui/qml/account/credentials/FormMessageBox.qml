import QtQuick
import Talpex.Ui

// A form's message above its fields: an error in red (#EF4444 on #FEE2E2)
// with an alert glyph, or a notice in green (#10B981 on the same at 10 %)
// with a check.
Rectangle {
    id: root

    property alias text: label.text
    property bool error: true

    width: parent ? parent.width : 230
    height: label.implicitHeight + 20
    radius: 10
    color: error ? "#FEE2E2" : Qt.rgba(0x10 / 255, 0xB9 / 255, 0x81 / 255, 0.10)

    IconGlyph {
        id: glyph
        x: 10
        y: 10 + Math.max(0, (label.implicitHeight - size) / 2)
        size: 16
        text: root.error ? "\uF5D6" : "\uF12C"
        color: root.error ? "#EF4444" : "#10B981"
    }
    Text {
        textFormat: Text.PlainText
        id: label
        objectName: root.objectName + "Text"
        anchors.left: glyph.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 10
        color: root.error ? "#EF4444" : "#10B981"
        font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
        wrapMode: Text.Wrap
    }
}
