import QtQuick
import Talpex.Ui

// An announcement style's icon: a circle of `size` in the accent at 10 %,
// the glyph at half the size in the accent.
Rectangle {
    property string glyph
    property color accent
    property int size: 28

    width: size
    height: size
    radius: size / 2
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.1)

    IconGlyph {
        anchors.centerIn: parent
        size: parent.size / 2
        text: parent.glyph
        color: parent.accent
    }
}
