import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// The version screen: the header `softwareUpdate`, then one view of the
// check below it, centred: checking (a spinner), up to date (the running
// version and `checkUpdate`), a newer release (its notes in a box that
// takes the free height and scrolls, then the download's bar or
// `updateNow`, and a failed download's line in the error colour), or the
// failure (`retry`). Everything shown comes from the page's model.
ScreenShell {
    id: root

    property var pageArgs: ({})

    // The page's model, for tests.
    readonly property alias model: version

    objectName: "versionScreen"

    VersionScreenModel {
        id: version
    }

    PlatformHeader {
        id: header
        objectName: "versionHeader"
        title: Texts.text("softwareUpdate")
    }

    Item {
        id: content
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        anchors.margins: 20

        // Checking.
        Column {
            objectName: "versionChecking"
            visible: version.view === VersionScreenModel.View.Checking
            anchors.centerIn: parent
            width: parent.width
            spacing: 16
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                color: Theme.primary
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Texts.text("checkingUpdate")
                font: Theme.bodyMedium.font
                color: "#64748B"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        // Up to date.
        Column {
            objectName: "versionUpToDate"
            visible: version.view === VersionScreenModel.View.UpToDate
            anchors.centerIn: parent
            width: parent.width
            spacing: 10
            StatusBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: "\uF5E0"
                tint: "#10B981"
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Texts.text("upToDate")
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 16)
                color: "#222222"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                objectName: "currentVersionText"
                width: parent.width
                text: "V" + version.currentVersion
                font: Theme.bodyMedium.font
                color: "#64748B"
                horizontalAlignment: Text.AlignHCenter
            }
            Item { width: 1; height: 6 }
            OutlinedButton {
                objectName: "checkUpdateButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: Texts.text("checkUpdate")
                onClicked: version.check()
            }
        }

        // A newer release.
        ColumnLayout {
            objectName: "versionAvailable"
            visible: version.view === VersionScreenModel.View.Available
            anchors.fill: parent
            spacing: 8
            Item { Layout.fillHeight: version.updateLog === ""; Layout.preferredHeight: 0 }
            // It gives its room to a failed download's line, so that the
            // notes keep their three lines and everything stays in the card.
            StatusBadge {
                objectName: "versionAvailableBadge"
                visible: !versionError.visible
                Layout.alignment: Qt.AlignHCenter
                glyph: "\uF162"
                tint: Theme.primary
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: Texts.text("newVersionFound")
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 16)
                color: "#222222"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                objectName: "newVersionText"
                Layout.fillWidth: true
                text: "V" + version.version
                font: Theme.bodyMedium.font
                color: "#64748B"
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "versionNotes"
                visible: version.updateLog !== ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                // Three lines at least, also beside a failed download's line.
                Layout.minimumHeight: Math.min(notesText.implicitHeight, 3 * noteLines.lineSpacing) + 20
                radius: 12
                FontMetrics {
                    id: noteLines
                    font: Theme.bodySmall.font
                }
                color: "#F8FAFC"
                border.width: 1
                border.color: "#E2E8F0"
                // Its scroll bar in the box's right margin, clear of the text;
                // notes longer than the room show whole lines.
                Flickable {
                    id: notes
                    readonly property real room: parent.height - 20
                    readonly property real lineStep: notesText.contentHeight / Math.max(1, notesText.lineCount)

                    objectName: "versionNotesScroll"
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10; rightMargin: 2 }
                    height: contentHeight <= room ? room : Math.max(1, Math.floor(room / lineStep)) * lineStep
                    clip: true
                    contentWidth: width
                    contentHeight: notesText.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: notes.contentHeight > notes.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    Text {
                        id: notesText
                        objectName: "versionNotesText"
                        textFormat: Text.PlainText
                        width: notes.width - 8
                        text: version.updateLog
                        font: Theme.bodySmall.font
                        color: "#334155"
                        wrapMode: Text.Wrap
                    }
                }
            }
            Column {
                objectName: "versionProgress"
                visible: version.downloading
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                spacing: 6
                ProgressLine {
                    objectName: "versionProgressBar"
                    width: 200
                    height: 6
                    value: version.progress
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "versionPercent"
                    width: 200
                    text: Texts.formatNamed("downloadingPercent", {"percent": String(version.percent)})
                    font: Theme.bodySmall.font
                    color: "#64748B"
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            PrimaryButton {
                objectName: "versionUpdateButton"
                visible: !version.downloading
                enabled: !version.installing
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                Layout.preferredWidth: 140
                Layout.preferredHeight: 44
                text: Texts.text("updateNow")
                fitLabel: true
                onClicked: version.update()
            }
            Text {
                id: versionError
                textFormat: Text.PlainText
                objectName: "versionError"
                visible: !version.downloading && version.hasError
                Layout.fillWidth: true
                text: version.hasError ? Texts.resolve(version.errorText) : ""
                font: Theme.bodySmall.font
                color: Theme.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Item { Layout.fillHeight: version.updateLog === ""; Layout.preferredHeight: 0 }
        }

        // The failure.
        Column {
            objectName: "versionFailed"
            visible: version.view === VersionScreenModel.View.Failed
            anchors.centerIn: parent
            width: parent.width
            spacing: 10
            StatusBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: "\uF5D6"
                tint: Theme.error
            }
            Text {
                textFormat: Text.PlainText
                objectName: "versionFailureText"
                width: parent.width
                text: version.hasError ? Texts.resolve(version.errorText) : ""
                font: Theme.bodyMedium.font
                color: "#334155"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 6 }
            OutlinedButton {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: Texts.text("retry")
                onClicked: version.check()
            }
        }
    }
}
