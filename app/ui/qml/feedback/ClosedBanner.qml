import QtQuick
import Talpex.Ui

// In place of the reply bar once a ticket is closed: a lock and the closed
// text, grey on #F1F5F9, with a line above. It sits on the card's bottom,
// so its own bottom corners round to the card's 24-px shape.
Item {
    implicitHeight: label.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 24
        color: "#F1F5F9"
    }
    Rectangle {
        width: parent.width
        height: parent.height / 2
        color: "#F1F5F9"
    }
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: "#E2E8F0"
    }

    Row {
        anchors.centerIn: parent
        spacing: 6
        IconGlyph {
            id: lock
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            text: "\uF341"
            color: "#94A3B8"
        }
        Text {
            textFormat: Text.PlainText
            id: label
            objectName: "closedBannerText"
            width: Math.min(implicitWidth, 270 - 40 - lock.width - 6)
            text: Texts.text("feedbackClosedBanner")
            color: "#64748B"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
