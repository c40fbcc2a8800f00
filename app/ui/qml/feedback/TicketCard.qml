import QtQuick
import QtQuick.Layouts
import Talpex.Ui

// One ticket of the history, a delegate of its cards: subject, unread dot
// and status chip; the preview in at most two lines; the date and a
// chevron. A tap opens it.
Rectangle {
    id: root

    required property string uuid
    required property string subject
    // A text key; empty for none.
    required property string previewSender
    required property string previewText
    required property var chipLabel
    required property color chipColour
    required property bool unread
    required property string date
    required property int index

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
                text: root.subject
                color: "#222222"
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                objectName: "ticketUnread"
                visible: root.unread
                width: 8
                height: 8
                radius: 4
                color: "#EF4444"
            }
            StatusChip {
                objectName: "ticketChip"
                label: root.chipLabel
                tone: root.chipColour
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "ticketPreview"
            Layout.fillWidth: true
            text: (root.previewSender ? Texts.text(root.previewSender) + ": " : "") + root.previewText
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
                text: root.date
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
