import QtQuick
import Talpex.Ui

// One glyph of the icon font, by code point ("\uF04D").
Text {
    property int size: 24

    font.family: Theme.iconFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
