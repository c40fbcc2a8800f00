pragma ComponentBehavior: Bound
import QtQuick
import Talpex.Ui

// Three equal columns apart by thin lines: a small light label over each
// number. Labels and numbers are the two rows of a grid, each row as tall as
// its tallest cell: a label that wraps stands on its number, and the numbers
// stay on one line across the columns.
Rectangle {
    id: root

    property var counters: []

    readonly property real columnWidth: width / 3

    height: Math.max(58, cells.height + 20)
    radius: 12
    color: "#FFFFFF"
    border.width: 1
    border.color: "#E2E8F0"

    Repeater {
        model: 2
        Rectangle {
            required property int index

            x: Math.round((index + 1) * root.columnWidth)
            width: 1
            height: parent.height - 20
            anchors.verticalCenter: parent.verticalCenter
            color: "#E2E8F0"
        }
    }

    Grid {
        id: cells
        anchors.verticalCenter: parent.verticalCenter
        x: 4
        columns: 3
        columnSpacing: 8
        rowSpacing: 2
        verticalItemAlignment: Grid.AlignBottom
        Repeater {
            model: root.counters
            Text {
                // {label, value}
                required property var modelData

                textFormat: Text.PlainText
                width: root.columnWidth - 8
                text: modelData.label
                color: "#94A3B8"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 10)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
        Repeater {
            model: root.counters
            Text {
                required property var modelData
                required property int index

                textFormat: Text.PlainText
                objectName: "counter" + index
                width: root.columnWidth - 8
                text: modelData.value
                color: "#222222"
                font: Theme.restyled(Theme.baseFont, Font.Bold, 16)
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
