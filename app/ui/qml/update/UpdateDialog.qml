import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// The update dialog's card, laid by its host over its screen: at most
// 240 px wide, 16-px corners and a soft shadow. From the top: a 70-px band
// with a white round badge; the title (one line, with the `requiredUpdate`
// badge for a forced release); the release date (the label even without a
// date); the notes, when there are any, in a box of at most 80 px that
// scrolls; a divider; then the bar and its line while downloading, else
// `notNow` (not for a forced release) and `updateNow` sharing the row, and a
// failure line under them in the error colour. The host gives the release
// and the dialog's state; `later` and `update` are the host's intents.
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

    signal later()
    signal update()

    readonly property bool hasStatus: statusText.key !== undefined

    objectName: "updateDialog"
    width: 240
    height: content.height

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

    Column {
        id: content
        width: parent.width

        // The band, its top corners rounded to the card's.
        Item {
            objectName: "updateBand"
            width: parent.width
            height: 70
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

        Column {
            x: 16
            width: parent.width - 32
            topPadding: 12
            bottomPadding: 10
            spacing: 6

            RowLayout {
                width: parent.width
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    objectName: "updateTitle"
                    Layout.fillWidth: !root.forced
                    Layout.maximumWidth: parent.width - (root.forced ? badge.implicitWidth + 6 : 0)
                    text: Texts.formatNamed("newVersionTitle", {"version": root.version})
                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 15)
                    color: "#222222"
                    elide: Text.ElideRight
                    maximumLineCount: 1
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
                        textFormat: Text.PlainText
                        id: badgeText
                        anchors.centerIn: parent
                        text: Texts.text("requiredUpdate")
                        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 10)
                        color: "#FFFFFF"
                    }
                }
                Item { Layout.fillWidth: root.forced }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "updateReleaseDate"
                width: parent.width
                text: Texts.formatNamed("releaseDate", {"date": root.releaseDate})
                font: Theme.bodySmall.font
                color: "#94A3B8"
                wrapMode: Text.Wrap
            }
            Column {
                objectName: "updateNotes"
                visible: root.updateLog !== ""
                width: parent.width
                spacing: 4
                topPadding: 4
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: Texts.text("updateContent")
                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
                    color: "#334155"
                    elide: Text.ElideRight
                }
                Rectangle {
                    width: parent.width
                    height: Math.min(80, notesText.implicitHeight + 16)
                    radius: 8
                    color: "#F8FAFC"
                    Flickable {
                        id: notes
                        objectName: "updateNotesScroll"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        contentWidth: width
                        contentHeight: notesText.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        Text {
                            textFormat: Text.PlainText
                            id: notesText
                            width: notes.width
                            text: root.updateLog
                            font: Theme.bodySmall.font
                            color: "#475569"
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: "#E2E8F0"
        }

        Column {
            x: 16
            width: parent.width - 32
            topPadding: 10
            bottomPadding: 12
            spacing: 6

            Column {
                objectName: "updateProgress"
                visible: root.downloading
                width: parent.width
                spacing: 6
                ProgressLine {
                    objectName: "updateProgressBar"
                    width: parent.width
                    height: 6
                    value: root.progress
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "updateStatus"
                    width: parent.width
                    text: root.hasStatus ? Texts.resolve(root.statusText) : ""
                    font: Theme.bodySmall.font
                    color: "#64748B"
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                }
            }
            RowLayout {
                objectName: "updateButtons"
                visible: !root.downloading
                width: parent.width
                spacing: 8
                PlainTextButton {
                    objectName: "notNowButton"
                    visible: !root.forced
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    text: Texts.text("notNow")
                    onClicked: root.later()
                }
                PrimaryButton {
                    objectName: "updateNowButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    text: Texts.text("updateNow")
                    fitLabel: true
                    onClicked: root.update()
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "updateFailure"
                visible: !root.downloading && root.hasStatus
                width: parent.width
                text: root.hasStatus ? Texts.resolve(root.statusText) : ""
                font: Theme.bodySmall.font
                color: Theme.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
