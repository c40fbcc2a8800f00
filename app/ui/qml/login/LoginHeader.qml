import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Talpex.Ui

// The sign-in screen's header: 48 px across the card and the window's drag
// area; the logo (24 px high) and the product's name on the left, the
// minimise button and a 32 x 32 close button on the right. The close button
// asks to close the window, which the shell turns into hiding it; its icon
// turns red while the pointer is over it or it is pressed.
Item {
    id: root

    width: parent ? parent.width : 270
    height: 48

    WindowDragArea {
        objectName: "loginDragArea"
        anchors.fill: parent
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        Image {
            objectName: "loginLogo"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            source: "assets/icons/app_logo.svg"
            sourceSize.width: 24
            sourceSize.height: 24
        }
        Text {
            objectName: "loginProductName"
            Layout.fillWidth: true
            text: "Talpex"
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 15)
            color: "#222222"
            elide: Text.ElideRight
        }
        LinuxMinimizeButton {}
        IconButton {
            id: close
            objectName: "closeButton"
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            glyph: "\uF156"
            glyphColor: close.hovered || close.pressed ? "#EF4444" : "#222222"
            onClicked: root.Window.window.close()
        }
    }
}
