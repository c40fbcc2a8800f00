import QtQuick
import Talpex.Ui

// The device list's toast: a rounded box in its colour (green for a done
// delete, red for a failed one) with a soft shadow of the same colour, a
// white check or alert glyph and the text in white semibold.
Item {
    id: root

    property alias text: label.text
    property bool error: false
    readonly property color fill: error ? "#FF7675" : "#10B981"

    height: Math.max(44, label.implicitHeight + 20)

    CardShadow {
        anchors.fill: box
        anchors.margins: -blur
        anchors.topMargin: 4 - blur
        anchors.bottomMargin: -4 - blur
        radius: 12
        blur: 12
        color: Qt.rgba(root.fill.r, root.fill.g, root.fill.b, 0.35)
    }
    Rectangle {
        id: box
        objectName: "deviceToastBox"
        anchors.fill: parent
        radius: 12
        color: root.fill
    }
    IconGlyph {
        id: glyph
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: root.error ? "\uF5D6" : "\uF12C"
        color: "#FFFFFF"
    }
    Text {
        textFormat: Text.PlainText
        id: label
        objectName: "deviceToastText"
        anchors.left: glyph.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        color: "#FFFFFF"
        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
        wrapMode: Text.Wrap
    }
}
