import QtQuick
import Talpex.Ui

// The subscription's remaining time: a 14-px clock glyph, 6 px and the text,
// grey, smaller (down to 10 px) where the footer is short of room. Expired: the alert glyph and the text in red, the text semibold,
// and a tap is `tapped`.
Item {
    id: root

    property string text
    property bool expired: false

    signal tapped()

    implicitWidth: glyph.width + 6 + label.implicitWidth
    // The width at the text's smallest size: what it keeps beside the chip.
    readonly property real leastWidth: glyph.width + 6 + Math.ceil(least.advanceWidth) + 1
    implicitHeight: 20

    TextMetrics {
        id: least
        font: Theme.restyled(label.font, label.font.weight, label.minimumPixelSize)
        text: root.text
    }

    IconGlyph {
        id: glyph
        objectName: "remainingGlyph"
        anchors.verticalCenter: parent.verticalCenter
        size: 14
        text: root.expired ? "\uF5D6" : "\uF150"
        color: root.expired ? "#F44336" : "#64748B"
    }
    Text {
        id: label
        textFormat: Text.PlainText
        objectName: "remainingText"
        anchors.left: glyph.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font: Theme.restyled(Theme.baseFont, root.expired ? Font.DemiBold : Font.Normal, 13)
        color: root.expired ? "#F44336" : "#94A3B8"
    }
    MouseArea {
        objectName: "remainingArea"
        anchors.fill: parent
        enabled: root.expired
        cursorShape: root.expired ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.tapped()
    }
}
