import QtQuick
import QtQuick.Controls.Basic

// A one-line input's hint while the input is empty, where the style's
// placeholder would stand: plain text on one line that shrinks (to 10 px)
// before it is cut, so that a long hint (German, Russian) still reads whole.
Text {
    id: root

    required property TextField field
    // The hint's font: the input's, without the input's own letter spacing.
    property font hintFont: field.font

    x: field.leftPadding
    y: field.topPadding
    width: field.width - field.leftPadding - field.rightPadding
    height: field.height - field.topPadding - field.bottomPadding
    visible: field.length === 0 && field.preeditText.length === 0
    textFormat: Text.PlainText
    font: root.hintFont
    color: field.placeholderTextColor
    verticalAlignment: Text.AlignVCenter
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: 10
    elide: Text.ElideRight
}
