pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The device list: the header above, in this order of precedence, the
// green ring of the first load, the failure with retry, the empty state,
// the list (a row's name and date, and its red delete glyph or, while it is
// deleted, a small red ring; a scroll bar in its right margin while the
// rows do not all fit). The toast lies over the body's bottom; the
// delete confirmation is the page's overlay.
ScreenShell {
    id: root

    property var pageArgs: ({})

    objectName: "deviceManagementScreen"

    DeviceListModel {
        id: devices
    }

    PlatformHeader {
        id: header
        title: Texts.text("deviceManagementTitle")
    }

    Item {
        id: body
        objectName: "devicesBody"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Spinner {
            objectName: "devicesLoading"
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: devices.phase === DeviceListModel.Phase.Loading
        }

        Column {
            objectName: "devicesError"
            visible: devices.phase === DeviceListModel.Phase.Error
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            IconGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 40
                text: "\uF5D6"
                color: "#FF7675"
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: devices.phase === DeviceListModel.Phase.Error ? Texts.resolve(devices.error) : ""
                font: Theme.bodyMedium.font
                color: "#64748B"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            PrimaryButton {
                objectName: "devicesRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, Math.max(120, implicitContentWidth + 40))
                height: 38
                text: Texts.text("retry")
                onClicked: devices.retry()
            }
        }

        Column {
            objectName: "devicesEmpty"
            visible: devices.phase === DeviceListModel.Phase.Empty
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            IconGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 48
                text: "\uF121"
                color: "#CBD5E1"
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Texts.text("noDevices")
                font: Theme.bodyMedium.font
                color: "#64748B"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        ListView {
            id: list
            objectName: "devicesList"
            visible: devices.phase === DeviceListModel.Phase.List
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: devices.rows
            ScrollBar.vertical: OverflowScrollBar { objectName: "devicesScrollBar"; bottomPadding: 16 }
            // The card's rounded bottom corners leave the last row clear.
            footer: Item { width: 1; height: 16 }

            delegate: Item {
                id: row
                required property string hwid
                required property var name
                required property string date
                required property bool deleting
                required property int index

                objectName: "deviceRow" + index
                width: ListView.view.width
                height: 56

                IconGlyph {
                    id: deviceGlyph
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    size: 22
                    text: "\uF322"
                    color: "#64748B"
                }
                Column {
                    anchors.left: deviceGlyph.right
                    anchors.leftMargin: 12
                    anchors.right: action.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    Text {
                        textFormat: Text.PlainText
                        objectName: "deviceName"
                        property bool cutWithEllipsis: true
                        width: parent.width
                        text: Texts.resolve(row.name)
                        font: Theme.restyled(Theme.baseFont, Font.Medium, 14)
                        color: "#222222"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "deviceDate"
                        width: parent.width
                        text: row.date
                        font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                        color: "#94A3B8"
                    }
                }
                Item {
                    id: action
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32

                    Spinner {
                        objectName: "deviceDeleting"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        color: "#FF7675"
                        visible: row.deleting
                    }
                    IconGlyph {
                        objectName: "deviceDelete"
                        anchors.centerIn: parent
                        visible: !row.deleting
                        size: 20
                        text: "\uF1C0"
                        color: "#FF7675"

                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -6
                            cursorShape: Qt.PointingHandCursor
                            onClicked: devices.askDelete(row.hwid)
                        }
                    }
                }
                Rectangle {
                    visible: row.index < list.count - 1
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: "#F1F5F9"
                }
            }
        }

        DeviceListToast {
            objectName: "deviceToast"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            visible: devices.hasToast
            error: devices.toastIsError
            text: devices.hasToast ? Texts.resolve(devices.toast) : ""
        }
    }

    overlays: [
        NoticeOverlay {
            objectName: "deleteOverlay"
            visible: devices.hasConfirm

            AccountConfirmCard {
                objectName: "deleteCard"
                heading: Texts.text("deleteDevice")
                body: devices.hasConfirm
                      ? Texts.formatNamed("deleteDeviceConfirm", {"deviceName": Texts.resolve(devices.confirmName)})
                      : ""
                confirmText: Texts.text("delete")
                onCancelled: devices.cancelDelete()
                onConfirmed: devices.confirmDelete()
            }
        }
    ]
}
