import QtQuick
import Talpex.Ui

// The transient message at the bottom of the window: a floating bar with
// rounded corners, green for a finished action, dark otherwise, shown for
// Messenger.shownMillis; a new message replaces the one shown.
Item {
    id: root

    property var message: ({})
    property int tone: Messenger.Plain

    height: bar.height
    visible: hideTimer.running

    Rectangle {
        id: bar
        width: parent.width
        height: label.implicitHeight + 24
        radius: 8
        color: root.tone === Messenger.Success ? "#10B981" : "#323232"

        Text {
            textFormat: Text.PlainText
            id: label
            objectName: "transientMessageText"
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.resolve(root.message)
            color: "#FFFFFF"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 13)
            wrapMode: Text.Wrap
        }
    }

    Timer {
        id: hideTimer
        interval: Messenger.shownMillis
    }

    Connections {
        target: Messenger
        function onShown(text, tone) {
            root.message = text
            root.tone = tone
            hideTimer.restart()
        }
    }
}
