import QtQuick
import Talpex.Ui

// A screen's error toast: a red banner with 12-px corners, an alert glyph
// and the text in white, as tall as the text makes it.
Rectangle {
    id: root

    property alias text: label.text

    height: Math.max(44, label.implicitHeight + 20)
    radius: 12
    color: "#EF4444"

    IconGlyph {
        id: glyph
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: "\uF028"
        color: "#FFFFFF"
    }
    Text {
        textFormat: Text.PlainText
        id: label
        objectName: "toastText"
        anchors.left: glyph.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        color: "#FFFFFF"
        font: Theme.restyled(Theme.baseFont, Font.Medium, 13)
        wrapMode: Text.Wrap
    }
}
