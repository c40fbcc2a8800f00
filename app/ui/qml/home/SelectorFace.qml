import QtQuick
import Talpex.Ui

// What the node selector shows for one state: the leading mark (a red
// alert glyph, a spinner, the no-server glyph or the node's flag in its
// box), 8 px, and the name on one line.
Item {
    id: root

    // A HomeScreenModel.SelectorState.
    property int mode: HomeScreenModel.SelectorState.Loading
    property string name
    property url flag

    implicitHeight: 20

    Item {
        id: lead
        width: 32
        height: 20
        anchors.verticalCenter: parent.verticalCenter

        IconGlyph {
            anchors.centerIn: parent
            visible: root.mode === HomeScreenModel.SelectorState.Error
            size: 18
            text: "\uF5D6"
            color: "#F44336"
        }
        Spinner {
            anchors.centerIn: parent
            visible: root.mode === HomeScreenModel.SelectorState.Loading
            width: 16
            height: 16
            color: "#10B981"
            opacity: 0.7
        }
        Rectangle {
            anchors.fill: parent
            visible: root.mode === HomeScreenModel.SelectorState.Select
            radius: 4
            color: "#FFFFFF"
            border.width: 1
            border.color: "#E2E8F0"

            IconGlyph {
                anchors.centerIn: parent
                size: 14
                text: "\uF48F"
                color: "#94A3B8"
                opacity: 0.5
            }
        }
        FlagBox {
            objectName: "selectorFlag"
            visible: root.mode === HomeScreenModel.SelectorState.Node
            source: root.mode === HomeScreenModel.SelectorState.Node ? root.flag : ""
            raised: true
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "selectorName"
        anchors.left: lead.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.restyled(Theme.baseFont, root.mode === HomeScreenModel.SelectorState.Node ? Font.DemiBold : Font.Medium, 14)
        color: root.mode === HomeScreenModel.SelectorState.Error ? "#F44336"
             : root.mode === HomeScreenModel.SelectorState.Loading ? "#94A3B8"
             : root.mode === HomeScreenModel.SelectorState.Select ? "#64748B" : "#222222"
        opacity: root.mode === HomeScreenModel.SelectorState.Loading ? 0.7 : 1
        text: root.mode === HomeScreenModel.SelectorState.Error ? Texts.text("fetchFailed") + " \u00B7 " + Texts.text("retry")
            : root.mode === HomeScreenModel.SelectorState.Loading ? Texts.text("loading")
            : root.mode === HomeScreenModel.SelectorState.Select ? Texts.text("selectNode") : root.name
    }
}
