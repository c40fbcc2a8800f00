import QtQuick

// A layer of ScreenShell's overlays: black at 50 % over the whole card,
// rounded to the card's 24-px shape, with a notice card in its centre. It
// takes the input meant for the screen beneath.
Rectangle {
    default property alias card: holder.data

    anchors.fill: parent
    radius: 24
    color: Qt.rgba(0, 0, 0, 0.5)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}
