import QtQuick
import Talpex.Ui

// The frame of every screen, and the whole window: a transparent 40-px
// margin around a white 270 x 360 card with 24-px corners, a 1-px #E2E8F0
// border and a shadow (black 15 %, 8 px down, 24-px blur) that the margin
// leaves room for. `child` is drawn in the card; each entry of `overlays`
// covers the card, in list order. Nothing here uses shader effects, so
// content that reaches the card's corners rounds itself to the 24-px shape
// (PlatformHeader, NoticeOverlay).
Item {
    id: root

    default property alias child: body.data
    property alias overlays: overlayHost.data

    implicitWidth: 350
    implicitHeight: 440

    CardShadow {
        anchors.fill: card
        anchors.margins: -blur
        anchors.topMargin: 8 - blur
        anchors.bottomMargin: -8 - blur
        radius: 24
        blur: 24
        color: Qt.rgba(0, 0, 0, 0.15)
    }

    Rectangle {
        id: card
        objectName: "screenCard"
        x: 40
        y: 40
        width: 270
        height: 360
        radius: 24
        color: "#FFFFFF"

        Item {
            id: body
            anchors.fill: parent
            clip: true
        }
    }

    Rectangle {
        anchors.fill: card
        radius: 24
        color: "transparent"
        border.width: 1
        border.color: "#E2E8F0"
    }

    Item {
        id: overlayHost
        anchors.fill: card
    }
}
