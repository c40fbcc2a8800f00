import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A confirmation in the manner of the notice cards: a white card 240 px wide
// with 16-px corners and a soft shadow, the title and the centred question,
// then two buttons side by side: cancel in grey, the action in red.
Item {
    id: root

    property string heading
    property string body
    property string confirmText

    signal cancelled()
    signal confirmed()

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
        spacing: 0

        Text {
            objectName: "confirmTitle"
            width: parent.width
            text: root.heading
            font: Theme.restyled(Theme.titleMedium.font, Font.DemiBold)
            color: "#222222"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "confirmMessage"
            width: parent.width
            text: root.body
            font: Theme.bodyMedium.font
            color: "#64748B"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 20 }
        Row {
            width: parent.width
            spacing: 8

            PlainTextButton {
                objectName: "confirmCancel"
                width: (parent.width - parent.spacing) / 2
                text: Texts.text("cancel")
                onClicked: root.cancelled()
            }
            Button {
                id: action
                objectName: "confirmAction"
                width: (parent.width - parent.spacing) / 2
                height: 44
                padding: 0
                flat: true
                background: Item {}
                contentItem: Text {
                    text: root.confirmText
                    color: "#FF7675"
                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 16)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                onClicked: root.confirmed()
            }
        }
    }
}
