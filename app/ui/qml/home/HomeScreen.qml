pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Talpex.Ui

// The home screen: the header; the body with the power toggle at the top,
// then the node selector and, 16 px below, the traffic card (16-px side
// margins, 26 px of space above and below the body); the footer with the
// remaining time and the protocol chip. Over them, while open, the node
// dropdown and the protocol menu: a tap outside a layer and its control
// closes it (and still reaches what it hits). The overlays, in order: the
// update dialog, the device-limit card, the subscription card, the quota
// card. Everything shown comes from the page's model; the open layers, the
// hover indexes and the tooltip are the view's own.
ScreenShell {
    id: root

    property var pageArgs: ({})
    property bool dropdownOpen: false
    property bool menuOpen: false
    property bool started: false

    // The page's model, for tests.
    readonly property alias model: home

    objectName: "homeScreen"

    HomeScreenModel {
        id: home
    }

    // The start-up work waits for the first drawn frame.
    Connections {
        target: root.Window.window
        enabled: !root.started
        function onFrameSwapped() {
            root.started = true
            home.firstFrame()
        }
    }

    Item {
        id: page
        anchors.fill: parent

        HomeHeader {
            id: header
            objectName: "homeHeader"
            width: parent.width
            announcementVisible: home.announcementVisible
            announcementUnread: home.announcementUnread
            onSettingsRequested: home.openSettings()
            onAnnouncementsRequested: home.openAnnouncements()
        }

        PowerToggle {
            objectName: "powerToggle"
            x: (parent.width - width) / 2
            y: header.height + 26
            on: home.on
            blocked: home.blocked
            connecting: home.status === HomeScreenModel.Status.Connecting
            onTapped: home.toggle()
        }

        NodeSelector {
            id: selector
            objectName: "nodeSelector"
            x: 16
            width: parent.width - 32
            y: traffic.y - 16 - height
            mode: home.selectorState
            name: home.nodeName
            flag: home.nodeFlag
            open: root.dropdownOpen
            onTapped: {
                if (home.selectorState === HomeScreenModel.SelectorState.Error)
                    home.retryNodes()
                else if (home.selectorState !== HomeScreenModel.SelectorState.Loading)
                    root.dropdownOpen = !root.dropdownOpen
            }
        }

        TrafficCard {
            id: traffic
            objectName: "trafficCard"
            x: 16
            width: parent.width - 32
            y: footer.y - 26 - height
            uploadNumber: home.uploadNumber
            uploadUnit: home.uploadUnit
            downloadNumber: home.downloadNumber
            downloadUnit: home.downloadUnit
            points: home.historyRevision >= 0 ? home.chartPoints(width - 24, 32) : []
        }

        Item {
            id: footer
            objectName: "homeFooter"
            width: parent.width
            height: 48
            y: parent.height - height

            Rectangle {
                width: parent.width
                height: 1
                color: "#E2E8F0"
            }
            RemainingTime {
                id: remaining
                objectName: "remainingTime"
                x: 16
                width: Math.min(implicitWidth, footer.width - 32 - 8 - chip.width)
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.resolve(home.remaining)
                expired: home.expired
                onTapped: home.showBlockAgain()
            }
            ProtocolChip {
                id: chip
                objectName: "protocolChip"
                // What the remaining time leaves at its smallest: the time
                // gives way before the chip's word does.
                width: Math.max(0, Math.min(implicitWidth, footer.width - 32 - remaining.leastWidth - 8))
                x: footer.width - 16 - width
                anchors.verticalCenter: parent.verticalCenter
                look: home.chipLook
                text: Texts.resolve(home.chipText)
                open: root.menuOpen
                onTapped: root.menuOpen = !root.menuOpen
            }
        }
    }

    // A tap outside an open layer's group closes that layer; the tap goes on
    // to whatever it hit.
    MouseArea {
        id: closer
        objectName: "layerCloser"
        anchors.fill: parent
        z: 5
        enabled: root.dropdownOpen || root.menuOpen
        function inside(item, mouse) {
            const p = item.mapFromItem(closer, mouse.x, mouse.y)
            return p.x >= 0 && p.y >= 0 && p.x < item.width && p.y < item.height
        }
        onPressed: (mouse) => {
            if (root.dropdownOpen && !inside(selector, mouse) && !inside(dropdown, mouse))
                root.dropdownOpen = false
            if (root.menuOpen && !inside(chip, mouse) && !inside(menu, mouse))
                root.menuOpen = false
            mouse.accepted = false
        }
    }

    NodeDropdown {
        id: dropdown
        objectName: "nodeDropdown"
        z: 10
        visible: root.dropdownOpen
        x: selector.x + 1
        y: selector.y + selector.height
        rows: home.nodes
        onVisibleChanged: if (!visible) hoveredIndex = -1
        onChosen: (nodeId, current) => {
            if (!current)
                home.selectNode(nodeId)
            root.dropdownOpen = false
        }
    }

    ProtocolMenu {
        id: menu
        objectName: "protocolMenu"
        z: 10
        visible: root.menuOpen
        x: chip.x + chip.width - width
        y: footer.y + chip.y - 6 - height
        entries: home.menu
        onVisibleChanged: if (!visible) hoveredIndex = -1
        onChosen: (value) => {
            root.menuOpen = false
            home.selectProtocol(value)
        }
    }

    // Above the chip once the pointer has rested on it for 300 ms, 12 px
    // inside the card's sides (52 px from the window's); not while the menu
    // it would cover is open.
    Connections {
        target: chip
        function onHoveredChanged() {
            if (!chip.hovered)
                rest.ready = false
        }
    }
    ChipTooltip {
        id: tooltip
        objectName: "chipTooltip"
        z: 11
        visible: rest.ready && chip.hovered && home.hasChipTooltip && !root.menuOpen
        text: home.hasChipTooltip ? Texts.resolve(home.chipTooltip) : ""
        maxWidth: page.width - 24
        x: Math.max(12, Math.min(chip.x + chip.width / 2 - width / 2, page.width - 12 - width))
        y: footer.y + chip.y - 6 - height
    }
    Timer {
        id: rest
        property bool ready: false
        interval: 300
        running: chip.hovered && !ready
        onTriggered: ready = true
    }

    overlays: [
        NoticeOverlay {
            objectName: "updateOverlay"
            visible: home.hasUpdate

            UpdateDialog {
                objectName: "updateCard"
                version: home.updateVersion
                forced: home.updateForced
                releaseDate: home.updateReleaseDate
                updateLog: home.updateLog
                downloading: home.updateDownloading
                progress: home.updateProgress
                statusText: home.updateStatusText
                onLater: home.updateLater()
                onUpdate: home.updateNow()
            }
        },
        NoticeOverlay {
            objectName: "deviceLimitOverlay"
            visible: home.hasDeviceLimit

            DeviceLimitDialog {
                objectName: "deviceLimitCard"
                message: home.hasDeviceLimit ? Texts.resolve(home.deviceLimit) : ""
                onDismiss: home.dismissDeviceLimit()
            }
        },
        NoticeOverlay {
            objectName: "blockOverlay"
            visible: home.blockVisible

            SubscriptionExpiredDialog {
                objectName: "blockCard"
                title: home.blockTitle ? Texts.resolve(home.blockTitle) : null
                message: home.blockMessage ? Texts.resolve(home.blockMessage) : null
                showRenewButton: home.blockRenew
                renewAction: home.blockRenew ? function() { home.renew() } : null
                onDismiss: home.dismissBlock()
            }
        },
        NoticeOverlay {
            objectName: "quotaOverlay"
            visible: home.quotaVisible

            TrafficQuotaDialog {
                objectName: "quotaCard"
                resetTimeText: home.quotaResetText !== undefined && home.quotaResetText !== null ? home.quotaResetText : null
                onDismiss: home.dismissQuota()
            }
        }
    ]
}
