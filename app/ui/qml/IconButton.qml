import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// A 40-px header button that shows one 20-px #222222 glyph of the icon font.
Button {
    property string glyph

    implicitWidth: 40
    implicitHeight: 40
    Layout.preferredWidth: 40
    Layout.preferredHeight: 40
    padding: 0
    flat: true
    background: Item {}
    contentItem: IconGlyph {
        size: 20
        text: glyph
        color: "#222222"
    }
}
