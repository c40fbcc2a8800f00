import QtQuick
import Talpex.Ui

// The settings hub's traffic card, drawn from the map SettingsScreenModel
// gives (see SettingsScreenModel::cardOf). White with a thin border and
// 12-px corners, 12 px inside; the expired card is a light red prompt with
// one centred line. A tap runs `tapped` on the usage and empty views and
// `renewRequested` on the expired one.
Rectangle {
    id: root

    property var card: ({})
    readonly property bool expired: card.kind === "expired"
    readonly property bool usage: card.kind === "usage"

    signal tapped()
    signal renewRequested()

    objectName: "trafficUsageCard"
    implicitHeight: expired ? 48 : body.height + 24
    radius: 12
    color: expired ? "#FFF1F1" : "#FFFFFF"
    border.width: 1
    border.color: expired ? "#FECACA" : "#E2E8F0"
    Accessible.role: Accessible.Button
    Accessible.name: usage && card.accessibleLabel ? card.accessibleLabel : ""

    MouseArea {
        objectName: "trafficCardArea"
        anchors.fill: parent
        onClicked: root.expired ? root.renewRequested() : root.tapped()
    }

    Row {
        objectName: "expiredLine"
        visible: root.expired
        anchors.centerIn: parent
        spacing: 2
        Text {
            objectName: "expiredText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 48)
            text: root.expired ? Texts.text("subscriptionExpired") : ""
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 14)
            color: "#E85D5D"
            elide: Text.ElideRight
        }
        IconGlyph {
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            text: "\uF142"
            color: "#E85D5D"
        }
    }

    Column {
        id: body
        visible: !root.expired
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 6

        // The title and, beside it unless the quota is used up, the reset text.
        Row {
            width: parent.width
            spacing: 8
            Text {
                id: title
                objectName: "cardTitle"
                width: Math.min(implicitWidth, parent.width - (titleReset.visible ? titleReset.width + 8 : 0))
                text: root.card.titleKey ? Texts.text(root.card.titleKey) : ""
                font: Theme.restyled(Theme.baseFont, root.card.titleRed ? Font.DemiBold : Font.Normal, 12)
                color: root.card.titleRed ? "#EF4444" : "#64748B"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: titleReset
                objectName: "titleResetText"
                visible: root.card.resetPlace === "title"
                width: Math.min(implicitWidth, 150)
                text: root.card.resetText || ""
                font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                color: "#94A3B8"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        // The figure and its limit on one baseline; a used-up daily quota
        // puts its reset time at the row's right end.
        Item {
            width: parent.width
            height: Math.max(figure.height, valueReset.visible ? valueReset.height : 0)
            visible: root.usage || root.card.kind === "empty"

            Text {
                id: figure
                objectName: "cardFigure"
                visible: !root.card.failed
                text: root.card.figure || "--"
                font: Theme.restyled(Theme.baseFont, Font.DemiBold, 24)
                color: root.card.valueColor || "#222222"
            }
            Text {
                objectName: "cardFailed"
                visible: !!root.card.failed
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.failed ? Texts.text("fetchFailed") : ""
                font: Theme.restyled(Theme.baseFont, Font.Normal, 14)
                color: "#94A3B8"
            }
            Text {
                id: limit
                objectName: "cardLimit"
                visible: !!root.card.limitText
                anchors.left: figure.right
                anchors.leftMargin: 6
                anchors.baseline: figure.baseline
                width: Math.min(implicitWidth, parent.width - figure.width - 6 - (valueReset.visible ? valueReset.width + 6 : 0))
                text: root.card.limitText || ""
                font: Theme.restyled(Theme.baseFont, Font.Normal, 13)
                color: "#94A3B8"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: valueReset
                objectName: "valueResetText"
                visible: root.card.resetPlace === "value"
                anchors.right: parent.right
                anchors.baseline: figure.baseline
                width: Math.min(implicitWidth, 150)
                text: root.card.resetText || ""
                font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                color: "#94A3B8"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        // The bar, only with a limit: 5 px with rounded ends.
        Rectangle {
            objectName: "cardBarTrack"
            visible: !!root.card.hasBar
            width: parent.width
            height: 5
            radius: 2.5
            color: "#E2E8F0"
            Rectangle {
                objectName: "cardBarFill"
                width: Math.max(0, Math.min(1, root.card.fraction || 0)) * parent.width
                height: parent.height
                radius: 2.5
                color: root.card.barColor || "#10B981"
                visible: width > 0
            }
        }

        // The footer: 11 px, at most two lines; in fr, es and ru the device
        // usage is the device glyph and "2/5".
        Text {
            objectName: "cardFooter"
            visible: !!root.card.footer || !!root.card.deviceIcon
            width: parent.width
            textFormat: root.card.deviceIcon ? Text.RichText : Text.PlainText
            text: root.card.deviceIcon ? footerHtml() : (root.card.footer || "")
            font: Theme.restyled(Theme.baseFont, Font.Normal, 11)
            color: "#94A3B8"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.name: root.card.accessibleLabel || ""

            function escaped(s) {
                return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
            }
            function footerHtml() {
                return escaped(root.card.footer || "")
                    + "<span style=\"font-family:'" + Theme.iconFamily + "'; font-size:12px; vertical-align:middle\">&#xF11C;</span>"
                    + escaped(root.card.devices || "")
            }
        }
    }
}
