import QtQuick
import Talpex.Ui

// A sign-in check box: a 20-px box glyph (green and ticked when `checked`)
// and its label, which gets smaller (to 11 px) and then takes a second line
// rather than being cut. A tap only asks for the change (`toggled`); the box shows
// what the screen's state says.
Item {
    id: root

    property bool checked
    property string label

    signal toggled()

    implicitWidth: box.width + 6 + caption.implicitWidth
    implicitHeight: Math.max(24, caption.height)

    IconGlyph {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: root.checked ? "\uF132" : "\uF131"
        color: root.checked ? Theme.primary : "#94A3B8"
    }
    Text {
        id: caption
        textFormat: Text.PlainText
        anchors.left: box.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font: Theme.restyled(Theme.baseFont, Font.Medium, 13)
        color: "#475569"
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggled()
    }
}
