pragma ComponentBehavior: Bound
import QtQuick
import Talpex.Ui

// Three equal columns apart by thin lines: a small light label over each
// number.
Rectangle {
    id: root

    property var counters: []

    height: Math.max(58, tallest + 20)

    // The tallest column: a long label wraps to a second line.
    property real tallest: 0
    radius: 12
    color: "#FFFFFF"
    border.width: 1
    border.color: "#E2E8F0"

    Row {
        anchors.fill: parent
        Repeater {
            model: root.counters
            Item {
                id: counter
                // {label, value}
                required property var modelData
                required property int index

                width: root.width / 3
                height: root.height
                Rectangle {
                    visible: counter.index > 0
                    width: 1
                    height: parent.height - 20
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#E2E8F0"
                }
                Column {
                    id: counterColumn
                    anchors.centerIn: parent
                    width: parent.width - 8
                    spacing: 2
                    Text {
                        width: parent.width
                        text: counter.modelData.label
                        color: "#94A3B8"
                        font: Theme.restyled(Theme.baseFont, Font.Normal, 10)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "counter" + counter.index
                        width: parent.width
                        text: counter.modelData.value
                        color: "#222222"
                        font: Theme.restyled(Theme.baseFont, Font.Bold, 16)
                        horizontalAlignment: Text.AlignHCenter
                    }
                    onImplicitHeightChanged: root.tallest = Math.max(root.tallest, implicitHeight)
                    Component.onCompleted: root.tallest = Math.max(root.tallest, implicitHeight)
                }
            }
        }
    }
}
