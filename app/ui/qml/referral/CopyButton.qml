import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// Copies to the clipboard: green text and glyph on light green; a check and
// `referralCopied` while `copied`, a copy glyph and `referralCopy` otherwise.
// It stays tappable in both states.
Button {
    id: root

    property bool copied: false

    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    background: Rectangle {
        radius: 8
        color: root.pressed ? "#C7F0DF" : "#E6F8F1"
    }
    contentItem: Row {
        spacing: 4
        IconGlyph {
            anchors.verticalCenter: parent.verticalCenter
            size: 14
            text: root.copied ? "\uF12C" : "\uF18F"
            color: "#10B981"
        }
        Text {
            objectName: root.objectName + "Text"
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.text(root.copied ? "referralCopied" : "referralCopy")
            color: "#10B981"
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 12)
        }
    }
}
