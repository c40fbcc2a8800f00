pragma ComponentBehavior: Bound
import QtQuick
import Talpex.Ui

// The protocol menu: white, 132 px wide, 4 px inside, a thin border, 12-px
// corners and a soft shadow; entries 2 px apart. The selected entry is pale
// cyan with a cyan border, teal semibold text and a green check; a hovered
// enabled one pale blue with dark text; an enabled one grey; a disabled one
// light grey at 40 %, also when selected. Only enabled entries react.
Item {
    id: root

    // The entries: roles value, label, selectable, selected.
    property var entries: null
    property int hoveredIndex: -1

    signal chosen(string value)

    width: 132
    height: column.implicitHeight + 8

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
        border.color: "#E2E8F0"
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    Column {
        id: column
        x: 4
        y: 4
        width: parent.width - 8
        spacing: 2

        Repeater {
            model: root.entries

            delegate: Rectangle {
                id: entry
                required property string value
                required property var label
                required property bool selectable
                required property bool selected
                required property int index
                readonly property bool hovered: root.hoveredIndex === index && selectable

                objectName: "menuEntry_" + value
                width: column.width
                height: 30
                radius: 8
                color: selected ? "#ECFEFF" : (hovered ? "#E8F0FE" : "transparent")
                border.width: selected ? 1 : 0
                border.color: "#A5F3FC"
                opacity: selectable ? 1 : 0.4

                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.right: check.left
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: Texts.resolve(entry.label)
                    font: Theme.restyled(Theme.baseFont, entry.selected && entry.selectable ? Font.DemiBold : Font.Normal, 13)
                    color: !entry.selectable ? "#94A3B8"
                         : entry.selected ? "#0E7490"
                         : entry.hovered ? "#222222" : "#64748B"
                }
                IconGlyph {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    size: 12
                    width: entry.selected ? 12 : 0
                    text: entry.selected ? "\uF12C" : ""
                    color: "#10B981"
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: entry.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onEntered: root.hoveredIndex = entry.index
                    onExited: if (root.hoveredIndex === entry.index) root.hoveredIndex = -1
                    onClicked: if (entry.selectable) root.chosen(entry.value)
                }
            }
        }
    }
}
