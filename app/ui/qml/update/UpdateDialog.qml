import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// The update dialog's card, laid by its host over its screen: at most
// 240 px wide and never taller than the screen card (12 px from its edges),
// 16-px corners and a soft shadow. From the top: a 70-px band with a white
// round badge; the title on one line (shrinking to 12 px, then cut, never
// cutting the version away), with the `requiredUpdate` badge for a forced
// release; the release date on one line (the label even without a date);
// the notes, when there are any, in a box of at most 80 px that scrolls and
// gives up height when the card would not fit; a divider; then the bar and
// its line while downloading, else `notNow` (not for a forced release) and
// `updateNow` sharing the row, and a failure line under them in the error
// colour. The host gives the release and the dialog's state; `later` and
// `update` are the host's intents.
Item {
    id: root

    property string version
    property bool forced: false
    property string releaseDate
    property string updateLog
    property bool downloading: false
    property real progress: 0
    // A snapshot text, empty without a line.
    property var statusText: ({})
    // The screen card's height less 12 px above and below.
    property real maxHeight: 360 - 24

    signal later()
    signal update()

    readonly property bool hasStatus: statusText.key !== undefined
    // The title around the version: what stands before it (ending in "v")
    // and after it.
    readonly property var titleParts: Texts.formatNamed("newVersionTitle", {"version": "\uE000"}).split("\uE000")

    objectName: "updateDialog"
    width: 240
    height: Math.min(layout.implicitHeight, maxHeight)

    CardShadow {
        anchors.fill: face
        anchors.margins: -blur
        anchors.topMargin: 4 - blur
        anchors.bottomMargin: -4 - blur
        radius: 16
        blur: 16
        color: Qt.rgba(0, 0, 0, 0.10)
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 16
        color: "#FFFFFF"
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 0

        // The band, its top corners rounded to the card's.
        Item {
            objectName: "updateBand"
            Layout.fillWidth: true
            Layout.preferredHeight: 70
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: Theme.primary
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 16
                color: Theme.primary
            }
            Rectangle {
                anchors.centerIn: parent
                width: 44
                height: 44
                radius: 22
                color: "#FFFFFF"
                IconGlyph {
                    anchors.centerIn: parent
                    size: 24
                    text: "\uF1DA"
                    color: Theme.primary
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 10
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    id: title
                    objectName: "updateTitle"
                    property bool cutWithEllipsis: true
                    Layout.fillWidth: !root.forced
                    Layout.maximumWidth: root.width - 32 - (root.forced ? badge.implicitWidth + 6 : 0)
                    // When even the words before the version do not fit at
                    // 12 px, only the version's own word stays.
                    text: versionHead.advanceWidth <= title.width
                          ? Texts.formatNamed("newVersionTitle", {"version": root.version})
                          : root.titleParts[0].replace(/^.*\s/, "") + root.version
                    textFormat: Text.PlainText
                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 15)
                    color: "#222222"
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    TextMetrics {
                        id: versionHead
                        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 12)
                        text: root.titleParts[0] + root.version
                    }
                }
                Rectangle {
                    id: badge
                    objectName: "requiredBadge"
                    visible: root.forced
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: 18
                    radius: 9
                    color: Theme.error
                    Text {
                        id: badgeText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: Texts.text("requiredUpdate")
                        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 10)
                        color: "#FFFFFF"
                    }
                }
                Item { Layout.fillWidth: root.forced }
            }
            Text {
                objectName: "updateReleaseDate"
                property bool cutWithEllipsis: true
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: Texts.formatNamed("releaseDate", {"date": root.releaseDate})
                font: Theme.bodySmall.font
                color: "#94A3B8"
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "updateNotes"
                visible: root.updateLog !== ""
                Layout.fillWidth: true
                Layout.topMargin: 4
                textFormat: Text.PlainText
                text: Texts.text("updateContent")
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
                color: "#334155"
                elide: Text.ElideRight
            }
            Rectangle {
                readonly property real natural: Math.min(80, notesText.implicitHeight + 16)

                objectName: "updateNotesBox"
                visible: root.updateLog !== ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: natural
                Layout.maximumHeight: natural
                Layout.minimumHeight: Math.min(natural, 44)
                radius: 8
                color: "#F8FAFC"
                // Its scroll bar in the box's right margin, clear of the text;
                // notes longer than the room show whole lines.
                Flickable {
                    id: notes
                    readonly property real room: parent.height - 16
                    readonly property real lineStep: notesText.contentHeight / Math.max(1, notesText.lineCount)

                    objectName: "updateNotesScroll"
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8; rightMargin: 0 }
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
                        width: notes.width - 8
                        textFormat: Text.PlainText
                        text: root.updateLog
                        font: Theme.bodySmall.font
                        color: "#475569"
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#E2E8F0"
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 12
            spacing: 6

            ColumnLayout {
                objectName: "updateProgress"
                visible: root.downloading
                Layout.fillWidth: true
                spacing: 6
                ProgressLine {
                    objectName: "updateProgressBar"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 6
                    value: root.progress
                }
                Text {
                    objectName: "updateStatus"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: root.hasStatus ? Texts.resolve(root.statusText) : ""
                    font: Theme.bodySmall.font
                    color: "#64748B"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                objectName: "updateButtons"
                visible: !root.downloading
                Layout.fillWidth: true
                spacing: 8
                PlainTextButton {
                    objectName: "notNowButton"
                    visible: !root.forced
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    text: Texts.text("notNow")
                    fitLabel: true
                    fitLines: 2
                    onClicked: root.later()
                }
                PrimaryButton {
                    objectName: "updateNowButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    text: Texts.text("updateNow")
                    fitLabel: true
                    fitLines: 2
                    onClicked: root.update()
                }
            }
            Text {
                objectName: "updateFailure"
                visible: !root.downloading && root.hasStatus
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: root.hasStatus ? Texts.resolve(root.statusText) : ""
                font: Theme.bodySmall.font
                color: Theme.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
