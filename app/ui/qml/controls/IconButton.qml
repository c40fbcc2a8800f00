import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// A 40-px header button that shows one 20-px glyph of the icon font
// (#222222 unless the screen gives another colour).
Button {
    id: root

    property string glyph
    property color glyphColor: "#222222"

    implicitWidth: 40
    implicitHeight: 40
    Layout.preferredWidth: 40
    Layout.preferredHeight: 40
    padding: 0
    flat: true
    background: Item {}
    contentItem: IconGlyph {
        size: 20
        text: root.glyph
        color: root.glyphColor
    }
}
