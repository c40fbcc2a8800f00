import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The common form of the notice cards: a white card 240 px wide with 16-px
// corners, a shadow (black 10 %, 4 px down, 16-px blur) and a 20-px inner
// margin; from the top: a 48-px round badge with a 24-px icon, 16 px, the
// title (semibold, #222222, centred over the lines it needs), 8 px, the
// message (centred, #64748B), 24 px, then the buttons, each across the card.
// The card stays inside the screen card (8 px from its edges): a message
// too long for that scrolls in whole lines, its scroll bar in sight.
Item {
    id: root

    property color badgeColor
    property color iconColor
    property string glyph
    property string heading
    property font headingFont
    property string body
    property font bodyFont
    default property alias buttons: buttonColumn.data
    property alias buttonSpacing: buttonColumn.spacing
    // The screen card's height less 8 px above and below: room for the
    // longest messages of the ten languages whole.
    property real maxHeight: 360 - 16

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
            id: title
            objectName: "noticeTitle"
            width: parent.width
            textFormat: Text.PlainText
            text: root.heading
            font: root.headingFont
            color: "#222222"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        // An empty message takes no room.
        Item { width: 1; height: 8; visible: root.body.length > 0 }

        // Reaching 16 px into the card's margins, where its scroll bar
        // stands clear of the text. A message longer than the room shows
        // whole lines, its scroll bar in sight.
        Flickable {
            id: messageView
            // One line of the message, and the room the card leaves it.
            readonly property real lineStep: message.lineCount > 0 ? message.contentHeight / message.lineCount : 20
            readonly property real room: root.maxHeight - 40 - 48 - 16 - title.height - 8 - 24 - buttonColumn.height

            objectName: "noticeMessageView"
            visible: root.body.length > 0
            x: -16
            width: parent.width + 32
            height: message.implicitHeight <= room ? message.implicitHeight
                                                   : Math.max(2, Math.floor(room / lineStep)) * lineStep
            contentWidth: width
            contentHeight: message.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: OverflowScrollBar { objectName: "noticeScrollBar" }

            Text {
                id: message
                objectName: "noticeMessage"
                x: 16
                width: messageView.width - 32
                textFormat: Text.PlainText
                text: root.body
                font: root.bodyFont
                color: "#64748B"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Item { width: 1; height: 24 }

        Column {
            id: buttonColumn
            width: parent.width
        }
    }
}
