import QtQuick
import Talpex.Ui

// One message: the sender's word above the bubble and the time below it.
// The user's own is green with white text on the right; anyone else's white
// with dark text and a light border on the left. The bubble is at most
// `maxBubbleWidth` wide; its corners are 14 but the one at the bottom on the
// sender's side, which is 4.
Item {
    id: root

    required property bool user
    required property string content
    required property string date
    required property int index
    property real maxBubbleWidth: 217

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 3

        Text {
            textFormat: Text.PlainText
            anchors.right: root.user ? parent.right : undefined
            text: Texts.text(root.user ? "feedbackYou" : "feedbackSupport")
            color: "#94A3B8"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 11)
        }

        Canvas {
            id: bubble
            objectName: "bubble"
            anchors.right: root.user ? parent.right : undefined
            width: Math.min(root.maxBubbleWidth, Math.ceil(body.implicitWidth) + 24)
            height: body.height + 16
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const w = width, h = height
                const small = 4, big = 14
                const bl = root.user ? big : small
                const br = root.user ? small : big
                const inset = root.user ? 0 : 0.5
                ctx.beginPath()
                ctx.moveTo(big + inset, inset)
                ctx.lineTo(w - big - inset, inset)
                ctx.arcTo(w - inset, inset, w - inset, big + inset, big)
                ctx.lineTo(w - inset, h - br - inset)
                ctx.arcTo(w - inset, h - inset, w - br - inset, h - inset, br)
                ctx.lineTo(bl + inset, h - inset)
                ctx.arcTo(inset, h - inset, inset, h - bl - inset, bl)
                ctx.lineTo(inset, big + inset)
                ctx.arcTo(inset, inset, big + inset, inset, big)
                ctx.closePath()
                ctx.fillStyle = root.user ? "#10B981" : "#FFFFFF"
                ctx.fill()
                if (!root.user) {
                    ctx.lineWidth = 1
                    ctx.strokeStyle = "#E2E8F0"
                    ctx.stroke()
                }
            }
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()

            Text {
                textFormat: Text.PlainText
                id: body
                objectName: "bubbleText"
                x: 12
                y: 8
                width: Math.min(implicitWidth, root.maxBubbleWidth - 24)
                text: root.content
                color: root.user ? "#FFFFFF" : "#222222"
                font: Theme.restyled(Theme.baseFont, Font.Normal, 13)
                wrapMode: Text.Wrap
            }
        }

        Text {
            textFormat: Text.PlainText
            anchors.right: root.user ? parent.right : undefined
            visible: root.date.length > 0
            text: root.date
            color: "#94A3B8"
            font: Theme.restyled(Theme.baseFont, Font.Normal, 10)
        }
    }

    onUserChanged: bubble.requestPaint()
}
