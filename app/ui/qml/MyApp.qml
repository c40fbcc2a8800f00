import QtQuick

// The application root; the shell fills it (placeholder).
Item {
    objectName: "myApp"
    anchors.fill: parent
}
