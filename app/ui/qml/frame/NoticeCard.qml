import QtQuick
import Talpex.Ui

// The common form of the notice cards: a white card 240 px wide with 16-px
// corners, a shadow (black 10 %, 4 px down, 16-px blur) and a 20-px inner
// margin; from the top: a 48-px round badge with a 24-px icon, 16 px, the
// title (semibold, #222222), 8 px, the message (centred, #64748B), 24 px,
// then the buttons, each across the card.
Item {
    id: root

    property color badgeColor
    property color iconColor
    property string glyph
    property string heading
    property font headingFont
    property bool headingCentred: false
    property string body
    property font bodyFont
    default property alias buttons: buttonColumn.data
    property alias buttonSpacing: buttonColumn.spacing

    objectName: "noticeCard"
    width: 240
    height: content.height + 40

    CardShadow {
        anchors.fill: face
        anchors.margins: -blur
        anchors.topMargin: 4 - blur
        anchors.bottomMargin: -4 - blur
        radius: 16
        blur: 16
        color: Qt.rgba(0, 0, 0, 0.10)
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 16
        color: "#FFFFFF"
    }

    Column {
        id: content
        x: 20
        y: 20
        width: parent.width - 40

        Rectangle {
            objectName: "noticeBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            radius: 24
            color: root.badgeColor

            IconGlyph {
                anchors.centerIn: parent
                size: 24
                text: root.glyph
                color: root.iconColor
            }
        }

        Item { width: 1; height: 16 }

        Text {
            textFormat: Text.PlainText
            objectName: "noticeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            text: root.heading
            font: root.headingFont
            color: "#222222"
            wrapMode: Text.Wrap
            horizontalAlignment: root.headingCentred ? Text.AlignHCenter : Text.AlignLeft
        }

        // An empty message takes no room.
        Item { width: 1; height: 8; visible: root.body.length > 0 }

        Text {
            textFormat: Text.PlainText
            objectName: "noticeMessage"
            visible: root.body.length > 0
            width: parent.width
            text: root.body
            font: root.bodyFont
            color: "#64748B"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        Item { width: 1; height: 24 }

        Column {
            id: buttonColumn
            width: parent.width
        }
    }
}
