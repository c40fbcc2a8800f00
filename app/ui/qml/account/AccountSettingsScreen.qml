import QtQuick
import Talpex.Ui

// The account settings: the password and e-mail changes, the device list,
// and the sign-out in red without a chevron, behind a confirmation card.
ScreenShell {
    id: root

    property var pageArgs: ({})

    objectName: "accountSettingsScreen"

    AccountSettingsScreenModel {
        id: settings
    }

    Column {
        anchors.fill: parent

        PlatformHeader {
            title: Texts.text("accountManageEntry")
        }
        AccountEntryRow {
            objectName: "changePasswordEntry"
            glyph: "\uF341"
            label: Texts.text("changePassword")
            onClicked: settings.openChangePassword()
        }
        AccountEntryRow {
            objectName: "changeEmailEntry"
            glyph: "\uF1F0"
            label: Texts.text("changeEmail")
            onClicked: settings.openChangeEmail()
        }
        AccountEntryRow {
            objectName: "devicesEntry"
            glyph: "\uF121"
            label: Texts.text("deviceManagement")
            onClicked: settings.openDevices()
        }
        AccountEntryRow {
            objectName: "logoutEntry"
            glyph: "\uF343"
            label: Texts.text("logout")
            tint: "#FF7675"
            glyphTint: "#FF7675"
            chevron: false
            divider: false
            onClicked: settings.logout()
        }
    }

    overlays: [
        NoticeOverlay {
            objectName: "logoutOverlay"
            visible: settings.logoutConfirm

            AccountConfirmCard {
                objectName: "logoutCard"
                heading: Texts.text("logout")
                body: Texts.text("confirmLogout")
                confirmText: Texts.text("exit")
                onCancelled: settings.cancelLogout()
                onConfirmed: settings.confirmLogout()
            }
        }
    ]
}
