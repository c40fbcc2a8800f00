import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A sign-in field: 44 px high with 12-px corners, a leading glyph, the
// hint, and room at its right end for a control of the screen's. Its frame
// and glyph turn green while it has the keyboard focus. It has no submit
// action: Enter starts nothing.
Rectangle {
    id: root

    property alias text: input.text
    property alias hint: input.placeholderText
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property font inputFont: Theme.bodyMedium.font
    property string glyph
    default property alias trailing: trailingHolder.data
    readonly property bool editing: input.activeFocus

    // Only edits the user makes; text set by the screen raises nothing.
    signal textEdited()

    implicitHeight: 44
    radius: 12
    color: "#F8FAFC"
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Theme.primary : "#E2E8F0"

    IconGlyph {
        id: lead
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: root.glyph
        color: input.activeFocus ? Theme.primary : "#94A3B8"
    }

    TextField {
        id: input
        objectName: root.objectName + "Input"
        anchors.left: lead.right
        anchors.leftMargin: 8
        anchors.right: trailingHolder.left
        anchors.verticalCenter: parent.verticalCenter
        leftPadding: 0
        rightPadding: 4
        background: Item {}
        font: root.inputFont
        color: "#222222"
        placeholderTextColor: "#94A3B8"
        passwordCharacter: "\u2022"
        selectByMouse: true
        onTextEdited: root.textEdited()
    }

    Item {
        id: trailingHolder
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
