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

    // Laid by bindings, not positioners: a rate that changes its width moves
    // its neighbours in the same frame (a positioner would lay them out while
    // the frame is polished and ask for another).
    Item {
        id: rates
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        width: download.x + download.width
        height: Math.max(upload.height, download.height)

        TrafficRate {
            id: upload
            glyph: "\uF552"
            glyphColor: "#10B981"
            number: root.uploadNumber
            unit: root.uploadUnit
            numberName: "uploadNumber"
            unitName: "uploadUnit"
        }
        TrafficRate {
            id: download
            x: upload.width + 16
            glyph: "\uF1DA"
            glyphColor: "#06B6D4"
            number: root.downloadNumber
            unit: root.downloadUnit
            numberName: "downloadNumber"
            unitName: "downloadUnit"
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
