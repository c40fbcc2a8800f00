import QtQuick
import Talpex.Ui

// A white card of the referral page, 12 px in from the card's sides: a
// small grey label over the content.
Rectangle {
    id: root

    property string label
    default property alias content: holder.data

    x: 12
    width: parent ? parent.width - 24 : 246
    height: column.implicitHeight + 20
    radius: 12
    color: "#FFFFFF"
    border.width: 1
    border.color: "#E2E8F0"

    Column {
        id: column
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 6

        Text {
            text: root.label
            color: "#94A3B8"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 11)
        }
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
    }
}
