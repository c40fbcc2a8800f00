import QtQuick
import Talpex.Ui

// A state's icon: a circle of the tint at 10 % with the glyph at half its
// size in the tint.
Rectangle {
    property string glyph
    property color tint: Theme.primary
    property int size: 56

    width: size
    height: size
    radius: size / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)

    IconGlyph {
        anchors.centerIn: parent
        size: parent.size / 2
        text: parent.glyph
        color: parent.tint
    }
}
