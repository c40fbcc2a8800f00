import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The new-feedback tab: the error box, the content input with its counter
// and the submit button. The button keeps its full green during the pause
// after a success.
Item {
    id: root

    required property FeedbackScreenModel model
    property alias input: content

    Column {
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 8

        Rectangle {
            objectName: "feedbackErrorBox"
            visible: root.model.hasError
            width: parent.width
            height: errorText.implicitHeight + 16
            radius: 8
            color: "#FEE2E2"

            IconGlyph {
                id: errorGlyph
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                text: "\uF5D6"
                color: "#EF4444"
            }
            Text {
                id: errorText
                objectName: "feedbackErrorText"
                anchors.left: errorGlyph.right
                anchors.leftMargin: 6
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.resolve(root.model.error)
                color: "#EF4444"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                wrapMode: Text.Wrap
            }
        }

        Text {
            text: Texts.text("feedbackContent")
            color: "#64748B"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
        }

        Rectangle {
            width: parent.width
            height: 4 * 18 + 16 + 18
            radius: 10
            color: "#FFFFFF"
            border.width: 1
            border.color: content.activeFocus ? "#10B981" : "#E2E8F0"

            Flickable {
                id: scroller
                anchors.fill: parent
                anchors.bottomMargin: 18
                clip: true
                contentWidth: width
                contentHeight: content.implicitHeight
                flickableDirection: Flickable.VerticalFlick

                LimitedTextArea {
                    id: content
                    objectName: "feedbackInput"
                    width: scroller.width
                    padding: 8
                    hint: Texts.text("feedbackContentHint")
                    hintLines: 4
                    enabled: !root.model.submitSuccess
                    background: Item {}
                    onEdited: (text) => root.model.edit(text)
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y < scroller.contentY)
                            scroller.contentY = cursorRectangle.y
                        else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                            scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height + padding
                    }
                }
            }

            Text {
                objectName: "feedbackCounter"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                text: content.length + "/" + content.maxUnits
                color: "#94A3B8"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 11)
            }
        }

        Button {
            id: submit
            objectName: "feedbackSubmit"
            width: parent.width
            height: 38
            padding: 0
            enabled: root.model.canSubmit
            opacity: enabled || root.model.submitSuccess ? 1 : 0.4
            background: Rectangle {
                radius: 10
                color: "#10B981"
            }
            contentItem: Item {
                Spinner {
                    anchors.centerIn: parent
                    visible: root.model.submitting
                    width: 18
                    height: 18
                    color: "#FFFFFF"
                }
                Row {
                    anchors.centerIn: parent
                    visible: !root.model.submitting
                    spacing: 4
                    IconGlyph {
                        visible: root.model.submitSuccess
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                        text: "\uF12C"
                        color: "#FFFFFF"
                    }
                    Text {
                        objectName: "feedbackSubmitLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: Texts.text(root.model.submitSuccess ? "submitSuccess" : "submit")
                        color: "#FFFFFF"
                        font: Theme.restyled(Theme.baseFont, Font.DemiBold, 14)
                    }
                }
            }
            onClicked: root.model.submit()
        }
    }
}
