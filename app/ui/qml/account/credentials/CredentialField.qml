import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A labelled row of the credential forms: the label in grey above the input,
// room at the input's right end for a control (the eye, the send pill), and
// a thin line below unless it is the last row.
Item {
    id: root

    property string label
    property alias text: input.text
    property alias hint: input.placeholderText
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property bool divider: true
    default property alias trailing: trailingHolder.data

    // Only edits the user makes.
    signal textEdited()

    width: parent ? parent.width : 230
    height: 54

    Text {
        id: caption
        x: 12
        y: 6
        width: parent.width - 24
        text: root.label
        color: "#64748B"
        font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
        elide: Text.ElideRight
    }
    TextField {
        id: input
        objectName: root.objectName + "Input"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: trailingHolder.left
        anchors.rightMargin: 4
        anchors.top: caption.bottom
        anchors.topMargin: 1
        height: 28
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        background: Item {}
        font: Theme.restyled(Theme.baseFont, Font.Normal, 14)
        color: enabled ? "#222222" : "#94A3B8"
        placeholderTextColor: "#94A3B8"
        passwordCharacter: "\u2022"
        selectByMouse: true
        verticalAlignment: TextInput.AlignVCenter
        onTextEdited: root.textEdited()
    }
    Item {
        id: trailingHolder
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: input.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Rectangle {
        visible: root.divider
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: "#F1F5F9"
    }
}
