pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The node list hanging from the selector: exactly 236 x 150, white, a
// border on the left, right and bottom, 12-px bottom corners and a soft
// shadow, holding a scrolling list of rows 2 px apart, a scroll bar beside
// them while they do not all fit. A row: its flag box, 8 px, the localized
// name (smaller, then cut keeping its number), then a green check for the
// current node. The current row is pale cyan with a cyan border, a hovered
// one pale blue.
Item {
    id: root

    // The node list: roles nodeId, name, flag, current.
    property var rows: null
    property int hoveredIndex: -1

    signal chosen(string nodeId, bool current)

    width: 236
    height: 150

    CardShadow {
        anchors.fill: box
        anchors.margins: -blur
        anchors.topMargin: 4 - blur
        anchors.bottomMargin: -4 - blur
        radius: 12
        blur: 14
        color: Qt.rgba(0, 0, 0, 0.10)
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 12
        color: "#FFFFFF"
        border.width: 1
        border.color: "#D6E0EE"
    }
    // The top edge is square and open towards the selector.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 14
        color: "#D6E0EE"
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            color: "#FFFFFF"
        }
    }
    // Takes the pointer, so nothing under the list reacts.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = false
    }

    ListView {
        id: list
        objectName: "nodeList"
        anchors.fill: parent
        anchors.margins: 6
        anchors.topMargin: 4
        clip: true
        spacing: 2
        model: root.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OverflowScrollBar { id: bar; objectName: "nodeScrollBar" }

        delegate: Rectangle {
            id: row
            required property string nodeId
            required property string name
            required property string flag
            required property bool current
            required property int index
            readonly property bool hovered: root.hoveredIndex === index

            objectName: "nodeRow_" + nodeId
            width: list.width - (bar.visible ? bar.width : 0)
            height: 34
            radius: 8
            color: current ? "#ECFEFF" : (hovered ? "#E8F0FE" : "transparent")
            border.width: current ? 1 : 0
            border.color: "#A5F3FC"

            FlagBox {
                id: flagBox
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                source: row.flag
                borderColor: row.current ? "#A5F3FC" : "#F1F5F9"
            }
            NodeNameText {
                objectName: "nodeRowName"
                anchors.left: flagBox.right
                anchors.leftMargin: 8
                anchors.right: check.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                name: row.name
                font: Theme.restyled(Theme.baseFont, row.current ? Font.DemiBold : Font.Normal, 13)
                minimumPixelSize: 12
                color: row.current ? "#0E7490" : (row.hovered ? "#222222" : "#64748B")
            }
            IconGlyph {
                id: check
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                size: 14
                width: row.current ? 14 : 0
                text: row.current ? "\uF12C" : ""
                color: "#10B981"
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onEntered: root.hoveredIndex = row.index
                onExited: if (root.hoveredIndex === row.index) root.hoveredIndex = -1
                onClicked: root.chosen(row.nodeId, row.current)
            }
        }
    }
}
