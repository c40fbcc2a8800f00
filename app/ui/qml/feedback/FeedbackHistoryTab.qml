pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The history tab, first match: the ring, the failure with its retry, the
// empty text, the ticket cards (12 px apart; a scroll bar in the right
// margin while they do not all fit). Dragging the list 60 px past its top
// and letting go reloads it.
Item {
    id: root

    required property FeedbackScreenModel model
    property bool pulled: false

    Spinner {
        objectName: "historySpinner"
        visible: root.model.history === FeedbackScreenModel.History.Loading
        anchors.horizontalCenter: parent.horizontalCenter
        // After a pull the ring stays where the pull showed it.
        y: root.pulled ? 12 : (parent.height - height) / 2
        width: 28
        height: 28
    }

    ListStateMessage {
        objectName: "historyError"
        anchors.fill: parent
        visible: root.model.history === FeedbackScreenModel.History.Error
        glyph: "\uF17E"
        text: Texts.resolve(root.model.historyError)
        retryText: Texts.text("retry")
        retryName: "historyRetry"
        onRetry: root.model.reload()
    }

    ListStateMessage {
        objectName: "historyEmpty"
        anchors.fill: parent
        visible: root.model.history === FeedbackScreenModel.History.Empty
        glyph: "\uF2FB"
        text: Texts.text("noFeedbackRecords")
    }

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        anchors.margins: 12
        anchors.rightMargin: 0
        visible: root.model.history === FeedbackScreenModel.History.List
        spacing: 12
        clip: true
        model: root.model.cards
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: OverflowScrollBar { objectName: "historyScrollBar" }
        delegate: TicketCard {
            objectName: "ticket" + index
            width: ListView.view.width - 12
            onOpened: root.model.openDetail(uuid)
        }
        onDragEnded: {
            if (contentY - originY < -60) {
                root.pulled = true
                root.model.reload()
            }
        }
    }

    Connections {
        target: root.model
        function onChanged() {
            if (root.model.history !== FeedbackScreenModel.History.Loading)
                root.pulled = false
        }
    }
}
