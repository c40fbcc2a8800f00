pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Talpex.Ui

// The window's announcement dialog, list or detail, as a modal popup in the
// window's overlay. Its own barrier neither closes it nor is tinted; over
// the application card (the window inset by its margin, 24-px corners) a layer of
// black at 50 % closes it when tapped; the white card (16-px corners) sits
// centred 16 px inside that area and takes the height it needs. The list:
// the title, the rows on their styles' backgrounds (8 px apart, scrolling,
// a scroll bar beside them while there are more than fit),
// `understood` in the theme's green. The detail: the 48-px icon, the title,
// the content (line height 1.5, scrolling), then `viewDetails` in the
// accent with a grey `understood` under it, or `understood` alone in the
// accent.
Popup {
    id: popup

    property AnnouncementDialogsModel dialogs: AnnouncementDialogsModel {}

    objectName: "announcementDialog"
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 350
    height: parent ? parent.height : 440
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    visible: dialogs.kind !== AnnouncementDialogsModel.Kind.Closed
    background: Item {}
    T.Overlay.modal: Item {}
    enter: null
    exit: null

    // The popup's own content item (its size, as padding is 0) holds these.
    Rectangle {
        id: dim
        objectName: "announcementDim"
        x: CompositorAvailability.margin
        y: CompositorAvailability.margin
        width: parent.width - 2 * CompositorAvailability.margin
        height: parent.height - 2 * CompositorAvailability.margin
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.5)
        MouseArea {
            objectName: "announcementDimArea"
            anchors.fill: parent
            onClicked: popup.dialogs.close()
        }
    }

    Item {
        id: area
        x: dim.x + 16
        y: dim.y + 16
        width: dim.width - 32
        height: dim.height - 32

        Rectangle {
            id: card
            objectName: "announcementCard"
            width: area.width
            height: Math.min(area.height, (popup.dialogs.kind === AnnouncementDialogsModel.Kind.List ? list.implicitHeight : detail.implicitHeight) + 40)
            anchors.centerIn: parent
            radius: 16
            color: "#FFFFFF"
            // Taps on the card stay on it.
            MouseArea { anchors.fill: parent }

            ColumnLayout {
                id: list
                objectName: "announcementList"
                visible: popup.dialogs.kind === AnnouncementDialogsModel.Kind.List
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: Texts.text("announcements")
                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 18)
                    color: "#222222"
                    elide: Text.ElideRight
                }
                // Reaching 10 px into the card's right margin, where its
                // scroll bar stands clear of the rows.
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: rows.contentHeight
                    implicitHeight: rows.contentHeight

                    ListView {
                        id: rows
                        objectName: "announcementRows"
                        anchors.fill: parent
                        anchors.rightMargin: -10
                        clip: true
                        spacing: 8
                        boundsBehavior: Flickable.StopAtBounds
                        model: popup.dialogs.rows
                        ScrollBar.vertical: OverflowScrollBar { objectName: "announcementRowsScrollBar" }
                        delegate: Rectangle {
                            id: row
                            required property var announcementId
                            required property string title
                            required property string glyph
                            required property string background
                            required property string accent
                            required property string textColour
                            required property int index

                            objectName: "announcementRow" + index
                            width: rows.width - 10
                            height: Math.max(44, rowTitle.implicitHeight + 20)
                            radius: 12
                            color: background
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                spacing: 10
                                TypeIcon {
                                    size: 28
                                    glyph: row.glyph
                                    accent: row.accent
                                }
                                Text {
                                    id: rowTitle
                                    property bool cutWithEllipsis: true
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: row.title
                                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 13)
                                    color: row.textColour
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: popup.dialogs.pickRow(row.announcementId)
                            }
                        }
                    }
                }
                PrimaryButton {
                    objectName: "announcementUnderstood"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    fill: "#10B981"
                    weight: Font.Bold
                    text: Texts.text("understood")
                    onClicked: popup.dialogs.close()
                }
            }

            ColumnLayout {
                id: detail
                objectName: "announcementDetail"
                visible: popup.dialogs.kind === AnnouncementDialogsModel.Kind.Detail
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                TypeIcon {
                    objectName: "announcementTypeIcon"
                    Layout.alignment: Qt.AlignHCenter
                    size: 48
                    glyph: popup.dialogs.glyph
                    accent: popup.dialogs.accent
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "announcementTitle"
                    Layout.fillWidth: true
                    text: popup.dialogs.title
                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 18)
                    color: "#222222"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                // Reaching 16 px into the card's margins, where its scroll bar
                // stands clear of the text; a content longer than the room
                // shows whole lines, centred in it.
                Item {
                    id: bodyRoom
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: body.contentHeight
                    implicitHeight: body.contentHeight

                    Flickable {
                        id: body
                        objectName: "announcementContent"
                        x: -16
                        y: Math.round((bodyRoom.height - height) / 2)
                        width: bodyRoom.width + 32
                        height: contentHeight <= bodyRoom.height ? contentHeight
                                                                 : Math.floor(bodyRoom.height / bodyText.lineHeight) * bodyText.lineHeight
                        clip: true
                        contentWidth: width
                        contentHeight: bodyText.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: OverflowScrollBar { objectName: "announcementScrollBar" }
                        Text {
                            id: bodyText
                            objectName: "announcementBody"
                            textFormat: Text.PlainText
                            x: 16
                            width: body.width - 32
                            text: popup.dialogs.content
                            font: Theme.restyled(Theme.baseFont, Font.Normal, 15)
                            // 1.5 times the 15-px size.
                            lineHeightMode: Text.FixedHeight
                            lineHeight: 22.5
                            color: "#475569"
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                        }
                    }
                }
                PrimaryButton {
                    objectName: "announcementPrimary"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    fill: popup.dialogs.accent
                    weight: Font.Bold
                    text: popup.dialogs.actionAllowed ? Texts.text("viewDetails") : Texts.text("understood")
                    onClicked: popup.dialogs.actionAllowed ? popup.dialogs.viewDetails() : popup.dialogs.close()
                }
                PlainTextButton {
                    objectName: "announcementUnderstoodText"
                    visible: popup.dialogs.actionAllowed
                    Layout.fillWidth: true
                    Layout.preferredHeight: 36
                    text: Texts.text("understood")
                    onClicked: popup.dialogs.close()
                }
            }
        }
    }
}
