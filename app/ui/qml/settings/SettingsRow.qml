import QtQuick
import Talpex.Ui

// One row of a settings group, 44 px: a leading glyph, the label, then a
// subtitle, a switch or a trailing chevron. A tap anywhere on the row runs
// `activated` (a switch row flips: the switch follows the model, never the
// press itself).
Item {
    id: root

    property string glyph
    property string label
    property string subtitle
    property bool chevron: true
    property bool isSwitch: false
    property bool checked: false
    property color labelColor: "#222222"
    property bool centred: false
    property bool separator: true

    signal activated()

    width: parent ? parent.width : 238
    height: 44

    Rectangle {
        visible: root.separator
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 12; rightMargin: 12 }
        height: 1
        color: "#F1F5F9"
    }

    MouseArea {
        objectName: root.objectName + "Area"
        anchors.fill: parent
        onClicked: root.activated()
    }

    IconGlyph {
        id: icon
        visible: root.glyph.length > 0 && !root.centred
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 18
        text: root.glyph
        color: "#64748B"
    }

    Text {
        objectName: root.objectName + "Label"
        anchors.verticalCenter: parent.verticalCenter
        x: root.centred ? (parent.width - width) / 2 : (icon.visible ? icon.x + icon.width + 10 : 12)
        width: root.centred ? Math.min(implicitWidth, parent.width - 24)
                            : Math.min(implicitWidth, trailing.x - x - 8)
        text: root.label
        font: Theme.restyled(Theme.baseFont, root.centred ? Font.DemiBold : Font.Normal, 14)
        color: root.labelColor
        // A long label (German, French, Russian) takes a second line.
        wrapMode: Text.Wrap
        lineHeight: 0.9
        elide: Text.ElideRight
        maximumLineCount: 2
    }

    Row {
        id: trailing
        visible: !root.centred
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            objectName: root.objectName + "Subtitle"
            visible: root.subtitle.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 96)
            text: root.subtitle
            font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
            color: "#94A3B8"
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        // The switch: it follows the stored value, never the press itself.
        Rectangle {
            objectName: root.objectName + "Switch"
            visible: root.isSwitch
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 20
            radius: 10
            color: root.checked ? "#10B981" : "#CBD5E1"
            Rectangle {
                x: root.checked ? parent.width - width - 2 : 2
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: "#FFFFFF"
            }
        }
        IconGlyph {
            visible: root.chevron && !root.isSwitch
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            text: "\uF142"
            color: "#CBD5E1"
        }
    }
}
