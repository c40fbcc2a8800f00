import QtQuick
import Talpex.Ui

// A button's label, centred, in `baseFont`. With `fit`, a label too long for
// the button gets smaller (to 11 px) and, with `lines` 2, may take a second
// line, before it is cut. `fittedSize` is the size it fits at by itself;
// `sizeCap` (0: none) holds it smaller, so that the buttons of a row can
// share the smallest of their sizes.
Text {
    id: label

    property bool fit: false
    property int lines: 1
    property font baseFont
    property int sizeCap: 0
    readonly property int fittedSize: alone.fontInfo.pixelSize

    font: sizeCap > 0 && sizeCap < baseFont.pixelSize ? Theme.restyled(baseFont, baseFont.weight, sizeCap) : baseFont
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    fontSizeMode: !fit ? Text.FixedSize : (lines > 1 ? Text.Fit : Text.HorizontalFit)
    minimumPixelSize: 11
    // Between words only: a word too long for a line makes the label smaller.
    wrapMode: lines > 1 ? Text.WordWrap : Text.NoWrap
    maximumLineCount: lines
    leftPadding: fit ? 6 : 0
    rightPadding: fit ? 6 : 0

    // The same label without the cap, never drawn: what it would fit at alone.
    Text {
        id: alone
        visible: false
        anchors.fill: parent
        textFormat: Text.PlainText
        text: label.text
        font: label.baseFont
        fontSizeMode: label.fontSizeMode
        minimumPixelSize: label.minimumPixelSize
        wrapMode: label.wrapMode
        maximumLineCount: label.maximumLineCount
        leftPadding: label.leftPadding
        rightPadding: label.rightPadding
    }
}
