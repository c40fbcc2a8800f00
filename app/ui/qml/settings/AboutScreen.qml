import QtQuick
import Talpex.Ui

// The about page under the header `about`: the web site, its terms and its
// privacy policy (opened directly in the browser), feedback and the
// software update with "V" and the version at its right.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: about

    objectName: "aboutScreen"

    AboutModel {
        id: about
    }

    PlatformHeader {
        id: header
        title: Texts.text("about")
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
                objectName: "websiteRow"
                glyph: "\uF59F"
                label: Texts.text("visitWebsite")
                separator: false
                onActivated: about.visitWebsite()
            }
            SettingsRow {
                objectName: "termsRow"
                glyph: "\uF219"
                label: Texts.text("termsOfService")
                onActivated: about.termsOfService()
            }
            SettingsRow {
                objectName: "privacyRow"
                glyph: "\uF483"
                label: Texts.text("privacyPolicy")
                onActivated: about.privacyPolicy()
            }
            SettingsRow {
                objectName: "feedbackRow"
                glyph: "\uF36A"
                label: Texts.text("suggestionFeedback")
                onActivated: about.suggestionFeedback()
            }
            SettingsRow {
                objectName: "updateRow"
                glyph: "\uF2FD"
                label: Texts.text("softwareUpdate")
                subtitle: about.versionText
                onActivated: about.softwareUpdate()
            }
        }
    }
}
