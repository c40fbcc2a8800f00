import QtQuick
import Talpex.Ui

// The general settings under the header `general`: the three switches,
// then the site filter and the language with its subtitle. A tap anywhere
// on a switch row flips it; the switch moves once the value is stored.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: general

    objectName: "generalSettingsScreen"

    GeneralSettingsModel {
        id: general
    }

    PlatformHeader {
        id: header
        title: Texts.text("general")
    }

    Flickable {
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: group.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        SettingsGroup {
            id: group
            x: 16
            y: 16
            width: parent.width - 32

            SettingsRow {
                objectName: "launchRow"
                glyph: "\uF425"
                label: Texts.text("launchOnStartup")
                isSwitch: true
                checked: general.launchOnStartup
                separator: false
                onActivated: general.flipLaunch()
            }
            SettingsRow {
                objectName: "autoConnectRow"
                glyph: "\uF06A"
                label: Texts.text("autoConnect")
                isSwitch: true
                checked: general.autoConnect
                onActivated: general.flipAutoConnect()
            }
            SettingsRow {
                objectName: "smartRoutingRow"
                glyph: "\uF0FB"
                label: Texts.text("smartRouting")
                isSwitch: true
                checked: general.smartRouting
                onActivated: general.flipSmartRouting()
            }
            SettingsRow {
                objectName: "siteFilterRow"
                glyph: "\uF236"
                label: Texts.text("siteFilter")
                onActivated: general.openSiteFilter()
            }
            SettingsRow {
                objectName: "languageRow"
                glyph: "\uF5CA"
                label: Texts.text("language")
                subtitle: Texts.resolve(general.languageSubtitle)
                onActivated: general.openLanguage()
            }
        }
    }
}
