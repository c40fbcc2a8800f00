import QtQuick
import Talpex.Ui

// The settings hub under the header `settings`: the traffic card, the
// group with General and Account, and the group with the red Quit entry,
// spread evenly over the body (scrolling when they do not fit). Quit opens
// the confirmation over the card; it stays until cancel or the end of the
// process.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: settings

    objectName: "settingsScreen"

    SettingsScreenModel {
        id: settings
    }

    PlatformHeader {
        id: header
        title: Texts.text("settings")
    }

    Flickable {
        id: body
        objectName: "settingsBody"
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: Math.max(height, column.implicitHeight + 32)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            width: parent.width - 32
            readonly property real gap: Math.max(12, (body.height - card.height - entries.height - quit.height) / 4)
            topPadding: gap
            spacing: gap

            TrafficUsageCard {
                id: card
                width: parent.width
                height: implicitHeight
                card: settings.card
                onTapped: settings.tapCard()
                onRenewRequested: settings.renew()
            }

            SettingsGroup {
                id: entries
                SettingsRow {
                    objectName: "generalEntry"
                    glyph: "\uF62E"
                    label: Texts.text("general")
                    separator: false
                    onActivated: settings.openGeneral()
                }
                SettingsRow {
                    objectName: "accountEntry"
                    glyph: "\uF009"
                    label: Texts.text("account")
                    onActivated: settings.openAccount()
                }
            }

            SettingsGroup {
                id: quit
                SettingsRow {
                    objectName: "exitEntry"
                    label: Texts.text("exitApp")
                    labelColor: "#EF4444"
                    centred: true
                    chevron: false
                    separator: false
                    onActivated: settings.quit()
                }
            }
        }
    }

    overlays: [
        NoticeOverlay {
            objectName: "quitOverlay"
            visible: settings.quitConfirm

            QuitConfirmCard {
                onCancel: settings.cancelQuit()
                onConfirm: settings.confirmQuit()
            }
        }
    ]
}
