import QtQuick
import Talpex.Ui

// A status chip: the label in its colour on the same colour at 10 %.
Rectangle {
    id: root

    property var label: ({})
    property color tone: "#94A3B8"

    implicitWidth: chipText.implicitWidth + 12
    implicitHeight: 20
    radius: 10
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.1)

    Text {
        id: chipText
        objectName: "chipText"
        anchors.centerIn: parent
        text: Texts.resolve(root.label)
        color: root.tone
        font: Theme.restyled(Theme.baseFont, Font.Medium, 11)
    }
}
