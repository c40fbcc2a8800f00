import QtQuick
import Talpex.Ui

// One rate of the traffic card: the 10-px glyph, 4 px, the number in a 9-px
// monospace face, 2 px, the unit in 9 px, each centred on the row's height.
Item {
    id: root

    property string glyph
    property color glyphColor
    property string number
    property string unit
    property string numberName
    property string unitName

    width: unitText.x + unitText.width
    height: Math.max(glyphText.height, numberText.height, unitText.height)

    IconGlyph {
        id: glyphText
        size: 10
        text: root.glyph
        color: root.glyphColor
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: numberText
        textFormat: Text.PlainText
        objectName: root.numberName
        x: glyphText.width + 4
        anchors.verticalCenter: parent.verticalCenter
        text: root.number
        font.family: "monospace"
        font.pixelSize: 9
        color: "#222222"
    }
    Text {
        id: unitText
        textFormat: Text.PlainText
        objectName: root.unitName
        x: numberText.x + numberText.width + 2
        anchors.verticalCenter: parent.verticalCenter
        text: root.unit
        font: Theme.restyled(Theme.baseFont, Font.Normal, 9)
        color: "#64748B"
    }
}
