import QtQuick

// A button's label, centred. With `fit`, a label too long for the button
// gets smaller (to 11 px) and, with `lines` 2, may take a second line,
// before it is cut.
Text {
    property bool fit: false
    property int lines: 1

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
}
