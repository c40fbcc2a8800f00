import QtQuick
import Talpex.Ui

// A text link of a screen's footer: 13-px medium green text, underlined
// while the pointer is over it.
Text {
    id: root

    signal clicked()

    font: Theme.restyled(Theme.baseFont, Font.Medium, 13)
    color: Theme.primary

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.baseline
        anchors.topMargin: 2
        height: 1
        color: root.color
        visible: area.containsMouse
    }
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -6
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
