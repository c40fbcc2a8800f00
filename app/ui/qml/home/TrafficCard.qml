import QtQuick
import Talpex.Ui

// The traffic card: white, 72 px high, 12 px inside, a thin border and
// 16-px corners. Its top row, centred, holds the upload rate and, 16 px on,
// the download rate (each a 10-px glyph, 4 px, the number in a 9-px
// monospace face, 2 px, the unit in 9 px); the 32-px chart spans the width
// below.
Rectangle {
    id: root

    property string uploadNumber: "0.0"
    property string uploadUnit: "KB/s"
    property string downloadNumber: "0.0"
    property string downloadUnit: "KB/s"
    property alias points: chart.points

    height: 72
    radius: 16
    color: "#FFFFFF"
    border.width: 1
    border.color: "#E2E8F0"

    Row {
        id: rates
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        spacing: 16

        Row {
            spacing: 0
            IconGlyph { size: 10; text: "\uF552"; color: "#10B981"; anchors.verticalCenter: parent.verticalCenter }
            Item { width: 4; height: 1 }
            Text {
                objectName: "uploadNumber"
                anchors.verticalCenter: parent.verticalCenter
                text: root.uploadNumber
                font.family: "monospace"
                font.pixelSize: 9
                color: "#222222"
            }
            Item { width: 2; height: 1 }
            Text {
                objectName: "uploadUnit"
                anchors.verticalCenter: parent.verticalCenter
                text: root.uploadUnit
                font: Theme.restyled(Theme.baseFont, Font.Normal, 9)
                color: "#64748B"
            }
        }
        Row {
            spacing: 0
            IconGlyph { size: 10; text: "\uF1DA"; color: "#06B6D4"; anchors.verticalCenter: parent.verticalCenter }
            Item { width: 4; height: 1 }
            Text {
                objectName: "downloadNumber"
                anchors.verticalCenter: parent.verticalCenter
                text: root.downloadNumber
                font.family: "monospace"
                font.pixelSize: 9
                color: "#222222"
            }
            Item { width: 2; height: 1 }
            Text {
                objectName: "downloadUnit"
                anchors.verticalCenter: parent.verticalCenter
                text: root.downloadUnit
                font: Theme.restyled(Theme.baseFont, Font.Normal, 9)
                color: "#64748B"
            }
        }
    }

    TrafficChart {
        id: chart
        objectName: "trafficChart"
        x: 12
        width: parent.width - 24
        height: 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
    }
}
