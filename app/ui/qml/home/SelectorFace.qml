import QtQuick
import Talpex.Ui

// What the node selector shows for one state: the leading mark (a red
// alert glyph, a spinner, the no-server glyph or the node's flag in its
// box), 8 px, and the node's name on one line (smaller, then cut keeping
// its number), or the state's word, whole, on up to two lines.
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

    // The failure and the retry word, joined: on one line while it holds
    // them at 12 px at least, else one above the other.
    readonly property string failedLine: Texts.text("fetchFailed") + " \u00B7 " + Texts.text("retry")
    TextMetrics {
        id: failedFit
        font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
        text: root.failedLine
    }

    // The state's own word (failed and retry, loading, the call to choose):
    // whole, on a second line and smaller when one line cannot hold it.
    Text {
        id: stateWords
        objectName: "selectorName"
        visible: root.mode !== HomeScreenModel.SelectorState.Node
        anchors.left: lead.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // The selector's height less its border and a little air.
        height: 36
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        fontSizeMode: Text.Fit
        minimumPixelSize: 11
        font: Theme.restyled(Theme.baseFont, Font.Medium, 14)
        color: root.mode === HomeScreenModel.SelectorState.Error ? "#F44336"
             : root.mode === HomeScreenModel.SelectorState.Loading ? "#94A3B8" : "#64748B"
        opacity: root.mode === HomeScreenModel.SelectorState.Loading ? 0.7 : 1
        text: root.mode === HomeScreenModel.SelectorState.Error
              ? (failedFit.advanceWidth + 1 <= width ? root.failedLine
                                                     : Texts.text("fetchFailed") + " \u00B7\n" + Texts.text("retry"))
            : root.mode === HomeScreenModel.SelectorState.Loading ? Texts.text("loading")
            : root.mode === HomeScreenModel.SelectorState.Select ? Texts.text("selectNode") : ""
    }
    NodeNameText {
        objectName: "selectorNodeName"
        visible: root.mode === HomeScreenModel.SelectorState.Node
        anchors.left: lead.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 14)
        minimumPixelSize: 12
        color: "#222222"
        name: root.mode === HomeScreenModel.SelectorState.Node ? root.name : ""
    }
}
