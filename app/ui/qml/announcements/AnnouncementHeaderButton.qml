import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// The home header's announcement button: a 32-px round button with the
// bell, #222222 while hovered or pressed, else #94A3B8, and a 7-px red dot
// at its icon's upper right while something is unread. Absent, and taking
// no space, while there is nothing to show.
Button {
    id: control

    property bool unread: false

    implicitWidth: 32
    implicitHeight: 32
    Layout.preferredWidth: visible ? 32 : 0
    Layout.preferredHeight: 32
    padding: 0
    flat: true
    hoverEnabled: true

    background: Rectangle {
        radius: 16
        color: control.hovered || control.down ? "#F1F5F9" : "transparent"
    }
    contentItem: Item {
        IconGlyph {
            objectName: "announcementGlyph"
            anchors.centerIn: parent
            size: 20
            text: "\uF09C"
            color: control.hovered || control.down ? "#222222" : "#94A3B8"

            // At the glyph's upper right.
            Rectangle {
                objectName: "announcement-unread-dot"
                visible: control.unread
                width: 7
                height: 7
                radius: 3.5
                color: "#EF4444"
                x: parent.width - width + 1
                y: 1
            }
        }
    }
}
