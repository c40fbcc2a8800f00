import QtQuick
import Talpex.Ui

// The protocol chip: a rounded box (12-px corners) with an optional leading
// mark, the text on one line (a px smaller, then cut, in a short chip) and
// a 10-px arrow, up while the menu is closed and down while it is open.
// Looks by `look`: the amber ones (proxy mode with the warning glyph,
// backup route and temporary automatic choice with an amber dot), on (pale
// cyan, a green dot, cyan text) and off (pale grey, grey text). `hovered`
// is the pointer resting on it.
Item {
    id: root

    // A HomeScreenModel.ChipLook.
    property int look: HomeScreenModel.ChipLook.Off
    property string text
    property bool open: false
    readonly property bool hovered: area.containsMouse
    readonly property bool amber: look === HomeScreenModel.ChipLook.CompatMode || look === HomeScreenModel.ChipLook.BackupRoute || look === HomeScreenModel.ChipLook.TempAuto
    readonly property color textColor: amber ? "#FF8F00" : (look === HomeScreenModel.ChipLook.On ? "#0891B2" : "#94A3B8")

    // What the row holds besides the text: the mark with its spacing, the
    // spacing before the arrow and the arrow.
    readonly property real markWidth: look === HomeScreenModel.ChipLook.CompatMode ? 10 : (look === HomeScreenModel.ChipLook.Off ? 0 : 6)
    readonly property real fixedWidth: (markWidth > 0 ? markWidth + 4 : 0) + 4 + 10

    signal tapped()

    implicitWidth: label.implicitWidth + fixedWidth + 20
    implicitHeight: 26
    height: 26

    Rectangle {
        objectName: "chipBox"
        anchors.fill: parent
        radius: 12
        color: root.amber ? "#FFFBEB" : (root.look === HomeScreenModel.ChipLook.On ? "#ECFEFF" : "#F1F5F9")
        border.width: 1
        border.color: root.amber ? "#FDE68A" : (root.look === HomeScreenModel.ChipLook.On ? "#CFFAFE" : "#CBD5E1")
    }

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 10
        spacing: 4

        IconGlyph {
            objectName: "chipWarning"
            visible: root.look === HomeScreenModel.ChipLook.CompatMode
            anchors.verticalCenter: parent.verticalCenter
            size: 10
            text: "\uF026"
            color: "#FFA000"
        }
        Rectangle {
            objectName: "chipDot"
            visible: root.look === HomeScreenModel.ChipLook.BackupRoute || root.look === HomeScreenModel.ChipLook.TempAuto || root.look === HomeScreenModel.ChipLook.On
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: root.look === HomeScreenModel.ChipLook.On ? "#10B981" : "#FFA000"
        }
        Text {
            id: label
            textFormat: Text.PlainText
            objectName: "chipText"
            property bool cutWithEllipsis: true
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, root.width - 20 - root.fixedWidth))
            text: root.text
            elide: Text.ElideRight
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
            color: root.textColor
        }
        IconGlyph {
            objectName: "chipArrow"
            anchors.verticalCenter: parent.verticalCenter
            size: 10
            text: root.open ? "\uF140" : "\uF143"
            color: root.amber ? "#FFA000" : root.textColor
        }
    }

    MouseArea {
        id: area
        objectName: "chipArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
