import QtQuick
import Talpex.Ui

// A 32 x 20 box holding a country's flag with 3-px corners: white, with a
// 1-px border (`borderColor`) and, when `raised`, a faint shadow.
Item {
    id: root

    property url source
    property color borderColor: "#E2E8F0"
    property bool raised: false

    width: 32
    height: 20

    CardShadow {
        visible: root.raised
        anchors.fill: box
        anchors.margins: -blur
        anchors.topMargin: 1 - blur
        anchors.bottomMargin: -1 - blur
        radius: 4
        blur: 3
        color: Qt.rgba(0, 0, 0, 0.10)
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 4
        color: "#FFFFFF"
        border.width: 1
        border.color: root.borderColor
    }
    Item {
        id: picture
        anchors.fill: parent
        anchors.margins: 2
        clip: true

        Image {
            objectName: "flagImage"
            anchors.fill: parent
            source: root.source
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: 56
            sourceSize.height: 42
            smooth: true
            asynchronous: false
        }
        // The picture's corners rounded to 3 px (no shader effects here): the
        // box's white painted outside a rounded rectangle.
        Canvas {
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = "#FFFFFF"
                ctx.beginPath()
                ctx.rect(0, 0, width, height)
                ctx.roundedRect(0, 0, width, height, 3, 3)
                ctx.fillRule = Qt.OddEvenFill
                ctx.fill()
            }
        }
    }
}
