import QtQuick
import Talpex.Ui

// A circular 32 x 32 header button with one 18-px glyph: `idleColor`, and
// `activeColor` on `activeGround` while the pointer is over it or it is held.
Item {
    id: root

    property string glyph
    property color idleColor: "#94A3B8"
    property color activeColor: "#222222"
    property color activeGround: "transparent"
    readonly property bool active: area.containsMouse || area.pressed

    signal clicked()

    width: 32
    height: 32

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.active ? root.activeGround : "transparent"
    }

    IconGlyph {
        anchors.centerIn: parent
        size: 18
        text: root.glyph
        color: root.active ? root.activeColor : root.idleColor
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
