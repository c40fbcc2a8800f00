import QtQuick
import QtQuick.Layouts
import Talpex.Ui

// One ticket of the history: subject, unread dot and status chip; the
// preview in at most two lines; the date and a chevron. A tap opens it.
Rectangle {
    id: root

    property var card: ({})

    signal opened()

    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: "#FFFFFF"
    border.width: 1
    border.color: "#E2E8F0"

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                textFormat: Text.PlainText
                objectName: "ticketSubject"
                Layout.fillWidth: true
                text: root.card.subject
                color: "#222222"
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                objectName: "ticketUnread"
                visible: root.card.unread === true
                width: 8
                height: 8
                radius: 4
                color: "#EF4444"
            }
            StatusChip {
                objectName: "ticketChip"
                label: root.card.chipLabel
                tone: root.card.chipColour
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "ticketPreview"
            Layout.fillWidth: true
            text: (root.card.previewSender ? Texts.text(root.card.previewSender) + ": " : "") + root.card.previewText
            color: "#64748B"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.card.date
                color: "#94A3B8"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 11)
            }
            IconGlyph {
                size: 16
                text: "\uF142"
                color: "#94A3B8"
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.opened()
    }
}
