import QtQuick
import QtQuick.Window
import Talpex.Ui

// The account hub: the header, the identity block (the user glyph above the
// address on one centred line), then four entries: renewal, the account
// settings, the referral programme, about.
ScreenShell {
    id: root

    property var pageArgs: ({})
    property bool started: false

    objectName: "accountScreen"

    AccountScreenModel {
        id: account
    }

    // The profile and subscription loads wait for the first drawn frame.
    Connections {
        target: root.Window.window
        enabled: !root.started
        function onFrameSwapped() {
            root.started = true
            account.firstFrame()
        }
    }

    Column {
        anchors.fill: parent

        PlatformHeader {
            title: Texts.text("account")
        }

        Item {
            objectName: "identityBlock"
            width: parent.width
            height: 104

            Rectangle {
                id: avatar
                anchors.horizontalCenter: parent.horizontalCenter
                y: 14
                width: 52
                height: 52
                radius: 26
                color: "#E8F5E9"

                IconGlyph {
                    anchors.centerIn: parent
                    size: 36
                    text: "\uF009"
                    color: Theme.primary
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "accountEmail"
                anchors.top: avatar.bottom
                anchors.topMargin: 10
                x: 20
                width: parent.width - 40
                text: account.email
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 15)
                color: "#222222"
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: "#F1F5F9"
        }

        AccountEntryRow {
            objectName: "renewEntry"
            glyph: "\uF1A5"
            label: Texts.text("renewUpgrade")
            onClicked: account.renew()
        }
        AccountEntryRow {
            objectName: "accountSettingsEntry"
            glyph: "\uF631"
            label: Texts.text("accountManageEntry")
            onClicked: account.openAccountSettings()
        }
        AccountEntryRow {
            objectName: "referralEntry"
            glyph: "\uF2A1"
            label: Texts.text("referralEntry")
            onClicked: account.openReferral()
        }
        AccountEntryRow {
            objectName: "aboutEntry"
            glyph: "\uF2FD"
            label: Texts.text("about")
            divider: false
            onClicked: account.openAbout()
        }
    }
}
