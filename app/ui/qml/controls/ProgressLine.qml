import QtQuick
import Talpex.Ui

// A download's bar: a rounded #E2E8F0 track with the part done in the
// theme's primary colour.
Rectangle {
    property real value: 0

    radius: height / 2
    color: "#E2E8F0"

    Rectangle {
        objectName: "progressFill"
        width: parent.width * Math.max(0, Math.min(1, parent.value))
        height: parent.height
        radius: parent.radius
        color: Theme.primary
    }
}
