import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The site filter under the header `siteFilter`: the help text, the editor
// (the system's fixed-width font, no wrapping, plain text only, a three-line
// hint while empty) taking the remaining height, and the full-width save
// button. The editor's text is the view's own until it is saved whole; the
// back button drops unsaved edits.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: filter

    objectName: "siteFilterScreen"

    SiteFilterModel {
        id: filter
        pageArgs: root.pageArgs
        onLoaded: editor.text = filter.storedText
    }

    PlatformHeader {
        id: header
        title: Texts.text("siteFilter")
    }

    Text {
        id: help
        objectName: "siteFilterHelp"
        anchors { top: header.bottom; left: parent.left; right: parent.right; topMargin: 8; leftMargin: 16; rightMargin: 16 }
        text: Texts.text("siteFilterDesc")
        font: Theme.restyled(Theme.baseFont, Font.Normal, 11)
        color: "#64748B"
        wrapMode: Text.Wrap
        lineHeight: 0.95
    }

    Rectangle {
        id: frame
        anchors { top: help.bottom; left: parent.left; right: parent.right; bottom: saveButton.top }
        anchors { topMargin: 8; leftMargin: 16; rightMargin: 16; bottomMargin: 10 }
        radius: 8
        color: "#F8FAFC"
        border.width: 1
        border.color: editor.activeFocus ? "#10B981" : "#E2E8F0"

        ScrollView {
            objectName: "siteFilterScroll"
            anchors.fill: parent
            anchors.margins: 1
            clip: true

            TextArea {
                id: editor
                objectName: "siteFilterEditor"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.NoWrap
                font: filter.fixedFont
                color: "#222222"
                placeholderText: "example.com\nwww.example.org\n192.0.2.1"
                placeholderTextColor: "#94A3B8"
                selectByMouse: true
                padding: 8
                background: null
            }
        }
    }

    PrimaryButton {
        id: saveButton
        objectName: "saveButton"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 16; rightMargin: 16; bottomMargin: 16 }
        width: parent.width - 32
        fill: "#10B981"
        text: Texts.text("save")
        onClicked: filter.save(editor.text)
    }
}
