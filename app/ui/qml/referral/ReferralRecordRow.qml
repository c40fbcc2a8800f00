import QtQuick
import QtQuick.Layouts
import Talpex.Ui

// One person referred, a delegate of the referral records: the e-mail over
// its date; at the right the reward badge (green semibold) when there is
// one, then the state's chip.
Item {
    id: root

    required property string email
    required property string date
    // A snapshot text; empty for none.
    required property var badge
    required property var chipLabel
    required property color chipColour
    required property int index

    implicitHeight: 44

    RowLayout {
        anchors.fill: parent
        spacing: 6

        Column {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                objectName: "recordEmail"
                width: parent.width
                text: root.email
                color: "#222222"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                objectName: "recordDate"
                text: root.date
                color: "#94A3B8"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 10)
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "recordBadge"
            visible: root.badge.key !== undefined
            text: visible ? Texts.resolve(root.badge) : ""
            color: "#10B981"
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 11)
        }
        StatusChip {
            objectName: "recordChip"
            label: root.chipLabel
            tone: root.chipColour
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#F1F5F9"
    }
}
