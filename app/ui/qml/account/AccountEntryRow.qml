import QtQuick
import Talpex.Ui

// An entry of the account pages: a 48-px row across the page with a glyph,
// the label and a chevron, a thin line below unless it is the last.
Item {
    id: root

    property string glyph
    property string label
    property color tint: "#222222"
    property color glyphTint: Theme.primary
    property bool chevron: true
    property bool divider: true

    signal clicked()

    width: parent ? parent.width : 270
    height: 48

    Rectangle {
        anchors.fill: parent
        color: area.pressed ? "#F1F5F9" : (area.containsMouse ? "#F8FAFC" : "transparent")
    }
    IconGlyph {
        id: icon
        objectName: root.objectName + "Glyph"
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: root.glyph
        color: root.glyphTint
    }
    Text {
        objectName: root.objectName + "Label"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: chevronGlyph.visible ? chevronGlyph.left : parent.right
        anchors.rightMargin: chevronGlyph.visible ? 4 : 20
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: root.tint
        font: Theme.restyled(Theme.baseFont, Font.Medium, 14)
        elide: Text.ElideRight
    }
    IconGlyph {
        id: chevronGlyph
        visible: root.chevron
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        text: "\uF142"
        color: "#94A3B8"
    }
    Rectangle {
        visible: root.divider
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: "#F1F5F9"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
