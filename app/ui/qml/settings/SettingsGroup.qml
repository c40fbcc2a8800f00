import QtQuick
import Talpex.Ui

// A white group of rows with 12-px corners and a thin border; its rows are
// stacked with a 1-px #F1F5F9 line between them (SettingsRow draws it).
Rectangle {
    default property alias rows: column.data

    width: parent ? parent.width : 238
    height: column.height
    radius: 12
    color: "#FFFFFF"
    border.width: 1
    border.color: "#E2E8F0"

    Column {
        id: column
        width: parent.width
    }
}
