import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The reply bar: a rounded input that grows from one to four lines (Enter
// is a line feed; no counter), and the 40-px round send button, green and
// live only while there is something to send.
Rectangle {
    id: root

    required property FeedbackDetailScreenModel model
    property alias input: reply

    implicitHeight: Math.max(40, field.height) + 16
    color: "#FFFFFF"

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: "#E2E8F0"
    }

    Rectangle {
        id: field
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24 - 40 - 8
        // One line to four.
        height: Math.min(Math.max(reply.implicitHeight, 36), 4 * 17 + 16)
        radius: 18
        color: "#F8FAFC"
        border.width: 1
        border.color: reply.activeFocus ? "#10B981" : "#E2E8F0"

        Flickable {
            id: scroller
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: reply.implicitHeight
            flickableDirection: Flickable.VerticalFlick

            LimitedTextArea {
                id: reply
                objectName: "replyInput"
                width: scroller.width
                leftPadding: 14
                rightPadding: 14
                topPadding: 9
                bottomPadding: 9
                hint: Texts.text("feedbackReplyHint")
                enabled: !root.model.sending
                background: Item {}
                onEdited: (text) => root.model.edit(text)
                onCursorRectangleChanged: {
                    if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                        scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height + bottomPadding
                    else if (cursorRectangle.y < scroller.contentY)
                        scroller.contentY = Math.max(0, cursorRectangle.y - topPadding)
                }
            }
        }
    }

    Button {
        id: send
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: field.verticalCenter
        width: 40
        height: 40
        padding: 0
        enabled: root.model.canSend
        opacity: enabled ? 1 : 0.4
        background: Rectangle {
            radius: 20
            color: "#10B981"
        }
        contentItem: Item {
            Spinner {
                anchors.centerIn: parent
                visible: root.model.sending
                width: 16
                height: 16
                color: "#FFFFFF"
            }
            IconGlyph {
                anchors.centerIn: parent
                visible: !root.model.sending
                size: 18
                text: "\uF48A"
                color: "#FFFFFF"
            }
        }
        onClicked: root.model.send()
    }
}
