import QtQuick
import Talpex.Ui

// The send-code button: a small green pill, at 30 % while disabled, with a
// pointer cursor while enabled; a white spinner while the code is asked for,
// else `sendCode` or the seconds left.
Rectangle {
    id: root

    property bool sending: false
    property int countdown: 0

    signal clicked()

    implicitWidth: Math.max(64, label.implicitWidth + 20)
    implicitHeight: 28
    radius: height / 2
    color: "#10B981"
    opacity: enabled ? 1.0 : 0.3

    Spinner {
        anchors.centerIn: parent
        width: 14
        height: 14
        color: "#FFFFFF"
        visible: root.sending
    }
    Text {
        id: label
        objectName: "sendCodeLabel"
        anchors.centerIn: parent
        visible: !root.sending
        text: root.countdown > 0 ? Texts.formatNamed("countdownSeconds", {"seconds": root.countdown})
                                 : Texts.text("sendCode")
        color: "#FFFFFF"
        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 12)
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
