import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Talpex.Ui

// The home screen's header, 48 px: the logo (24 px high), 8 px and the
// product's name on the left; on the right the announcements' button (while there is one), the
// settings button, 3 px, the minimise button and the close button. The
// whole bar moves the window. The close button asks the window to close,
// which the shell turns into hiding it.
Item {
    id: root

    property bool announcementVisible: false
    property bool announcementUnread: false

    signal settingsRequested()
    signal announcementsRequested()

    height: 48

    WindowDragArea {
        objectName: "homeDragArea"
        anchors.fill: parent
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 0

        Image {
            objectName: "homeLogo"
            Layout.preferredHeight: 24
            Layout.preferredWidth: 24
            source: "assets/icons/app_logo.svg"
            sourceSize.width: 24
            sourceSize.height: 24
        }
        Item { Layout.preferredWidth: 8 }
        Text {
            objectName: "homeTitle"
            Layout.fillWidth: true
            text: "Talpex"
            font: Theme.spaced(Theme.restyled(Theme.baseFont, Font.DemiBold, 15), 1)
            color: "#222222"
            elide: Text.ElideRight
        }
        AnnouncementHeaderButton {
            objectName: "announcementButton"
            visible: root.announcementVisible
            unread: root.announcementUnread
            onClicked: root.announcementsRequested()
        }
        RoundIconButton {
            objectName: "settingsButton"
            glyph: "\uF493"
            onClicked: root.settingsRequested()
        }
        Item { Layout.preferredWidth: 3 }
        LinuxMinimizeButton {
            Layout.preferredWidth: visible ? 32 : 0
            Layout.preferredHeight: 32
        }
        RoundIconButton {
            objectName: "closeButton"
            glyph: "\uF156"
            activeColor: "#EF4444"
            activeGround: "#FEE2E2"
            onClicked: root.Window.window.close()
        }
    }
}
