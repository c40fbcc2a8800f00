import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A list's state without rows, centred in its area: a large grey glyph, a
// text and, when `retryText` is set, a green text button for `retry`.
Item {
    id: root

    property string glyph
    property string text
    property string retryText
    property string retryName: "retryButton"

    signal retry()

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8

        IconGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 48
            text: root.glyph
            color: "#CBD5E1"
        }
        Text {
            textFormat: Text.PlainText
            objectName: root.objectName + "Text"
            width: parent.width
            text: root.text
            color: "#94A3B8"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 13)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Button {
            objectName: root.retryName
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.retryText.length > 0
            flat: true
            padding: 6
            background: Item {}
            contentItem: Text {
                text: root.retryText
                color: "#10B981"
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
            }
            onClicked: root.retry()
        }
    }
}
