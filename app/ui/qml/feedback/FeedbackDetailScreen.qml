pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Talpex.Ui

// A ticket's thread: the header with its subject, the message area (ring,
// failure with retry, or the bubbles 14 px apart) and the reply bar, or the
// closed banner once the ticket is closed.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: detail
    // The bubbles are measured against the whole window, not the list.
    readonly property real bubbleWidth: 0.62 * (root.Window.window ? root.Window.window.width : 350)

    objectName: "feedbackDetailScreen"

    FeedbackDetailScreenModel {
        id: detail
        uuid: root.pageArgs && root.pageArgs.uuid ? root.pageArgs.uuid : ""
        subject: root.pageArgs && root.pageArgs.subject ? root.pageArgs.subject : ""
    }

    // Grows whenever the list should scroll to its end.
    readonly property int scrollRevision: detail.scrollToEnd
    property bool scrollPending: false

    onScrollRevisionChanged: {
        scrollPending = true
        if (root.Window.window)
            root.Window.window.update()
    }

    Connections {
        target: detail
        function onInputReset() { replyBar.input.setText(detail.reply) }
    }

    // After the next frame, so that the new rows have their heights.
    Connections {
        target: root.Window.window
        enabled: root.scrollPending
        function onFrameSwapped() {
            root.scrollPending = false
            root.scrollToEnd()
        }
    }

    function scrollToEnd() {
        if (!messages.visible)
            return
        messages.forceLayout()
        scrollAnimation.stop()
        scrollAnimation.from = messages.contentY
        scrollAnimation.to = listEnd()
        scrollAnimation.start()
    }

    function listEnd() {
        return Math.max(messages.originY - messages.topMargin,
                        messages.originY + messages.contentHeight + messages.bottomMargin - messages.height)
    }

    PlatformHeader {
        id: header
        objectName: "feedbackDetailHeader"
        title: Texts.resolve(detail.title)
    }

    Item {
        id: area
        anchors.top: header.bottom
        anchors.bottom: bottomBar.top
        width: parent.width

        Spinner {
            objectName: "threadSpinner"
            anchors.centerIn: parent
            visible: detail.phase === FeedbackDetailScreenModel.Phase.Loading
            width: 28
            height: 28
        }

        ListStateMessage {
            objectName: "threadFailed"
            anchors.fill: parent
            visible: detail.phase === FeedbackDetailScreenModel.Phase.Failed
            glyph: "\uF17E"
            text: Texts.text("errorLoadFailed")
            retryText: Texts.text("retry")
            retryName: "threadRetry"
            onRetry: detail.retry()
        }

        ListView {
            id: messages
            objectName: "threadList"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            topMargin: 12
            bottomMargin: 12
            visible: detail.phase === FeedbackDetailScreenModel.Phase.List
            spacing: 14
            clip: true
            model: detail.messages
            delegate: MessageBubble {
                objectName: "message" + index
                width: messages.width
                maxBubbleWidth: root.bubbleWidth
            }

            NumberAnimation {
                id: scrollAnimation
                target: messages
                property: "contentY"
                duration: 250
                easing.type: Easing.OutCubic
                // Rows not made yet count with an estimated height, so the
                // end moves while the list scrolls: it lands on the true end.
                onFinished: {
                    for (let i = 0; i < 4 && !messages.atYEnd; ++i) {
                        messages.forceLayout()
                        messages.contentY = root.listEnd()
                    }
                }
            }
        }
    }

    Item {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: detail.closed ? banner.implicitHeight + 12 : replyBar.implicitHeight + 8

        ReplyBar {
            id: replyBar
            objectName: "replyBar"
            width: parent.width
            visible: !detail.closed
            model: detail
        }
        ClosedBanner {
            id: banner
            objectName: "closedBanner"
            width: parent.width
            height: parent.height
            visible: detail.closed
        }
    }
}
