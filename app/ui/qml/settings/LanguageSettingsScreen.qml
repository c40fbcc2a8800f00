pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The language choice under the header `language`: the eleven rows of the
// choice table, thin lines between them, a scroll bar while they do not all
// fit. The stored choice is green and semibold with a check at its right
// end; the list opens scrolled to it when it lies out of view. A tap
// chooses and closes the page.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: languages

    objectName: "languageScreen"

    LanguageSettingsModel {
        id: languages
        pageArgs: root.pageArgs
    }

    PlatformHeader {
        id: header
        title: Texts.text("language")
    }

    ListView {
        id: list
        // Whether the list was scrolled to the choice, once, as its rows came.
        property bool placed: false

        objectName: "languageList"
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors.topMargin: 4
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: languages.rows
        // Its bottom end clear of the card's rounded corner.
        ScrollBar.vertical: OverflowScrollBar { objectName: "languageScrollBar"; bottomPadding: 16 }
        // The rows' height, alike for all.
        readonly property int rowHeight: 40
        onCountChanged: {
            if (placed || count === 0 || languages.markedIndex < 0)
                return
            placed = true
            // A choice in view as the list opens leaves it at its top.
            if ((languages.markedIndex + 1) * rowHeight > height)
                positionViewAtIndex(languages.markedIndex, ListView.Center)
        }

        delegate: Item {
            id: row
            required property string code
            required property var label
            required property bool marked
            required property int index
            objectName: "languageRow_" + code
            width: ListView.view.width
            height: list.rowHeight

            Rectangle {
                visible: row.index > 0
                anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16 }
                height: 1
                color: "#F1F5F9"
            }
            MouseArea {
                objectName: row.objectName + "Area"
                anchors.fill: parent
                onClicked: languages.choose(row.code)
            }
            Text {
                textFormat: Text.PlainText
                objectName: row.objectName + "Label"
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 48 - 24
                text: Texts.resolve(row.label)
                font: Theme.restyled(Theme.baseFont, row.marked ? Font.DemiBold : Font.Normal, 14)
                color: row.marked ? "#10B981" : "#222222"
                elide: Text.ElideRight
            }
            IconGlyph {
                objectName: row.objectName + "Marker"
                visible: row.marked
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                text: "\uF12C"
                color: "#10B981"
            }
        }
    }
}
