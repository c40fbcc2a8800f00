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
            // A failed download's line takes its room from the notes, then
            // a little from the gaps (Thai's taller lines).
            spacing: versionError.visible ? 6 : 8
            // Without notes these two centre the view; with notes they are
            // out of the layout (and of its spacing).
            Item { visible: version.updateLog === ""; Layout.fillHeight: true }
            StatusBadge {
                objectName: "versionAvailableBadge"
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
            // The notes' room takes the free height: three lines at least,
            // beside a failed download's line one (the line takes its room
            // from the notes, the badge stays). Notes longer than the room
            // scroll in a box of the whole lines it takes, which may reach
            // 3 px into the gaps above and below for one line more; what is
            // left of the room lies evenly around the box, never as a blank
            // strip in it.
            Item {
                id: notesCell
                // The height of one drawn line of the notes.
                readonly property real lineHeight: notesText.lineCount > 0
                                                   ? notesText.implicitHeight / notesText.lineCount
                                                   : noteLines.lineSpacing
                readonly property int floorLines: versionError.visible ? 1 : 3
                // Whether the notes scroll: more of them than the room holds.
                readonly property bool scrolls: notesText.implicitHeight > height - 20
                readonly property real reach: 3

                visible: version.updateLog !== ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: Math.min(notesText.implicitHeight, floorLines * lineHeight) + 20
                FontMetrics {
                    id: noteLines
                    font: Theme.bodySmall.font
                }

                Rectangle {
                    objectName: "versionNotes"
                    width: parent.width
                    height: notesCell.scrolls ? notes.height + 20 : parent.height
                    y: notesCell.scrolls ? Math.floor((parent.height - height) / 2) : 0
                    radius: 12
                    color: "#F8FAFC"
                    border.width: 1
                    border.color: "#E2E8F0"
                    // Its scroll bar in the box's right margin, clear of the text.
                    Flickable {
                        id: notes
                        objectName: "versionNotesScroll"
                        // The fewest whole lines it shows.
                        readonly property int floorLines: notesCell.floorLines
                        // 10 px above and below the lines.
                        readonly property real room: notesCell.height + 2 * notesCell.reach - 20
                        x: 10
                        y: 10
                        width: parent.width - 12
                        height: !notesCell.scrolls
                                ? contentHeight
                                : Math.min(contentHeight,
                                           Math.max(1, Math.floor(room / notesCell.lineHeight + 0.01)) * notesCell.lineHeight)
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
            Item { visible: version.updateLog === ""; Layout.fillHeight: true }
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
