import QtQuick
import QtQuick.Controls.Basic

// The yardstick's one page: the logo, a glyph of the icon font, a text field
// and a button in the font the screens take for English, on a white card of
// the sign-in page's size.
Rectangle {
    width: 350
    height: 440
    color: "#FFFFFF"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "app_logo.svg"
            sourceSize.height: 24
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\uF342"
            font.family: "Material Design Icons"
            font.pixelSize: 20
        }
        TextField {
            width: 270
            placeholderText: "Email"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
        }
        Button {
            width: 270
            text: "Sign in"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
        }
    }
}
