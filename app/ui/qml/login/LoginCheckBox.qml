import QtQuick
import Talpex.Ui

// A sign-in check box: a 20-px box glyph (green and ticked when `checked`)
// and its label. A tap only asks for the change (`toggled`); the box shows
// what the screen's state says.
Item {
    id: root

    property bool checked
    property string label

    signal toggled()

    implicitWidth: box.width + 6 + caption.implicitWidth
    implicitHeight: 24

    IconGlyph {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: root.checked ? "\uF132" : "\uF131"
        color: root.checked ? Theme.primary : "#94A3B8"
    }
    Text {
        id: caption
        anchors.left: box.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font: Theme.restyled(Theme.baseFont, Font.Medium, 13)
        color: "#475569"
        elide: Text.ElideRight
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggled()
    }
}
