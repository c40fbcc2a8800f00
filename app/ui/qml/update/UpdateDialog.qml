import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// The update dialog's card, laid by its host over its screen: at most
// 240 px wide and never taller than the screen card (12 px from its edges),
// 16-px corners and a soft shadow. From the top: a 70-px band with a white
// round badge; the title on up to two lines (never cutting the version
// away), followed by the `requiredUpdate` badge for a forced release (after
// the title's last line, or on a line of its own when that line leaves no
// room); the release date on one line (the label even without a date);
// the notes, when there are any, in a box of at most 80 px that scrolls,
// always two whole lines at least: a card that would not fit takes the room
// from its gaps; a divider; then the bar and its line while downloading,
// else `notNow` (not for a forced release) and `updateNow` sharing the row
// (their labels in one size), and a failure line under them in the error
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
    readonly property bool failed: !downloading && hasStatus
    // The title around the version: what stands before it (ending in "v")
    // and after it.
    readonly property var titleParts: Texts.formatNamed("newVersionTitle", {"version": "\uE000"}).split("\uE000")

    // A gap between the card's parts: its full height, and the least it
    // gives way to when the card would not fit (they all give alike).
    component Gap: Item {
        property real full
        property real least: Math.ceil(full / 2)
        Layout.fillHeight: true
        Layout.preferredHeight: full
        Layout.maximumHeight: full
        Layout.minimumHeight: least
    }

    objectName: "updateDialog"
    width: 240
    // As tall as its parts with the notes at their natural height, at most
    // maxHeight: the layout's own height holds the notes at their floor.
    height: Math.min(layout.implicitHeight + notesCell.growth, maxHeight)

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

    // One column, its gaps spacers that give way before the notes' floor does.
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

        Gap { full: 12 }

        // The title's words take a second line before they are cut; the
        // badge follows them, after the title's last line when it fits
        // there, else on a line of its own. Placed by hand at the card's
        // inner width: a layout reads a wrapped text's height before it
        // gives the text its width, and may keep a stale one.
        Item {
            id: titleRow
            objectName: "updateTitleRow"
            readonly property real room: root.width - 32
            // The title's last line as laid out.
            property real lastLineWidth: 0
            property real lastLineY: 0
            property real lastLineHeight: 0
            readonly property bool badgeBeside: lastLineWidth + 6 + badge.width <= room
            Layout.leftMargin: 16
            Layout.fillWidth: true
            Layout.maximumWidth: room
            Layout.preferredHeight: title.height + (root.forced && !badgeBeside ? 6 + badge.height : 0)
            Text {
                id: title
                objectName: "updateTitle"
                // Only a version too long for a line of its own may be cut.
                property bool cutWithEllipsis: versionWord.advanceWidth > titleRow.room
                width: titleRow.room
                // When the version's word is too long for a line, or
                // even the words before it do not fit on two lines,
                // only the version's own word stays.
                text: !cutWithEllipsis && versionHead.advanceWidth <= 2 * titleRow.room
                      ? wholeTitle.text
                      : versionWord.text
                textFormat: Text.PlainText
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 15)
                color: "#222222"
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                onLineLaidOut: (line) => {
                    if (!line.isLast)
                        return
                    titleRow.lastLineWidth = line.implicitWidth
                    titleRow.lastLineY = line.y
                    titleRow.lastLineHeight = line.height
                }
                TextMetrics {
                    id: wholeTitle
                    font: title.font
                    text: Texts.formatNamed("newVersionTitle", {"version": root.version})
                }
                TextMetrics {
                    id: versionHead
                    font: title.font
                    text: root.titleParts[0] + root.version
                }
                TextMetrics {
                    id: versionWord
                    font: title.font
                    text: root.titleParts[0].replace(/^.*\s/, "") + root.version
                }
            }
            Rectangle {
                id: badge
                objectName: "requiredBadge"
                visible: root.forced
                x: titleRow.badgeBeside ? Math.ceil(titleRow.lastLineWidth) + 6 : 0
                y: titleRow.badgeBeside ? Math.round(titleRow.lastLineY + (titleRow.lastLineHeight - height) / 2)
                                        : title.height + 6
                width: badgeText.implicitWidth + 12
                height: 18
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
        }

        Gap { full: 6 }

        Text {
            objectName: "updateReleaseDate"
            property bool cutWithEllipsis: true
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            textFormat: Text.PlainText
            text: Texts.formatNamed("releaseDate", {"date": root.releaseDate})
            font: Theme.bodySmall.font
            color: "#94A3B8"
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Gap { visible: notesCell.visible; full: 10 }

        Text {
            objectName: "updateNotes"
            visible: notesCell.visible
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            textFormat: Text.PlainText
            text: Texts.text("updateContent")
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
            color: "#334155"
            elide: Text.ElideRight
        }

        Gap { visible: notesCell.visible; full: 6 }

        // The notes' room: two whole lines at least (all of them when they
        // are fewer), at most the whole lines 80 px hold. The box inside
        // holds the whole lines the room takes, never a part-line or a
        // blank strip; what is left of the room stays under it.
        Item {
            id: notesCell
            objectName: "updateNotesCell"
            // The height of one drawn line of the notes.
            readonly property real lineHeight: notesText.lineCount > 0
                                               ? notesText.implicitHeight / notesText.lineCount
                                               : notesText.font.pixelSize
            readonly property real natural: notesText.implicitHeight + 16 <= 80
                                            ? notesText.implicitHeight + 16
                                            : Math.floor((80 - 16) / lineHeight + 0.01) * lineHeight + 16
            readonly property real floor: Math.min(natural, Math.ceil(2 * lineHeight) + 16)
            // What the card grows by when it has room for the natural height.
            readonly property real growth: visible ? natural - floor : 0

            visible: root.updateLog !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.fillHeight: true
            Layout.minimumHeight: floor
            Layout.preferredHeight: floor
            Layout.maximumHeight: natural

            Rectangle {
                objectName: "updateNotesBox"
                width: parent.width
                height: notes.height + 16
                radius: 8
                color: "#F8FAFC"
                // Its scroll bar in the box's right margin, clear of the text.
                Flickable {
                    id: notes
                    objectName: "updateNotesScroll"
                    // The fewest whole lines it shows.
                    readonly property int floorLines: 2
                    readonly property real room: notesCell.height - 16
                    x: 8
                    y: 8
                    // From the card's width, not the cell's: the notes' lines
                    // set the card's height, which the layout's widths follow.
                    width: root.width - 32 - 8
                    height: contentHeight <= room
                            ? contentHeight
                            : Math.max(1, Math.floor(room / notesCell.lineHeight + 0.01)) * notesCell.lineHeight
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

        Gap { full: 10 }

        Rectangle {
            objectName: "updateDivider"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#E2E8F0"
        }

        Gap { full: 10 }

        ColumnLayout {
            objectName: "updateProgress"
            visible: root.downloading
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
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
        // The two labels share one size, the smaller of their fits.
        RowLayout {
            objectName: "updateButtons"
            readonly property int labelSize: Math.min(notNow.visible ? notNow.labelFit : 99, updateNow.labelFit)
            visible: !root.downloading
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8
            PlainTextButton {
                id: notNow
                objectName: "notNowButton"
                labelCap: parent.labelSize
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
                id: updateNow
                objectName: "updateNowButton"
                labelCap: parent.labelSize
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 40
                text: Texts.text("updateNow")
                fitLabel: true
                fitLines: 2
                onClicked: root.update()
            }
        }

        Gap { visible: root.failed; full: 6 }

        Text {
            objectName: "updateFailure"
            visible: root.failed
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            textFormat: Text.PlainText
            text: root.hasStatus ? Texts.resolve(root.statusText) : ""
            font: Theme.bodySmall.font
            color: Theme.error
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Gap { full: 12 }
    }
}
