import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talpex.Ui

// The referral page, first match: the ring, the failure with its retry, the
// programme switched off, or the programme: the reward band, the code and
// link cards with their copy buttons, the counters and the records, more of
// them only from the load-more button.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: referral

    objectName: "referralScreen"

    ReferralScreenModel {
        id: referral
    }

    PlatformHeader {
        id: header
        objectName: "referralHeader"
        title: Texts.text("referralEntry")
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Spinner {
            objectName: "referralSpinner"
            anchors.centerIn: parent
            visible: referral.phase === ReferralScreenModel.Phase.Loading
            width: 28
            height: 28
        }

        ListStateMessage {
            objectName: "referralError"
            anchors.fill: parent
            visible: referral.phase === ReferralScreenModel.Phase.Error
            glyph: "\uF5D6"
            text: Texts.text("errorLoadFailed")
            retryText: Texts.text("retry")
            retryName: "referralRetry"
            onRetry: referral.retry()
        }

        ListStateMessage {
            objectName: "referralDisabled"
            anchors.fill: parent
            visible: referral.phase === ReferralScreenModel.Phase.Disabled
            glyph: "\uF2A1"
            text: Texts.text("referralDisabled")
        }

        Flickable {
            id: page
            objectName: "referralPage"
            anchors.fill: parent
            // Scrolled content keeps clear of the card's rounded corners.
            anchors.bottomMargin: 4
            visible: referral.phase === ReferralScreenModel.Phase.Shown
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            // Its bottom end clear of the card's rounded corner.
            ScrollBar.vertical: OverflowScrollBar { objectName: "referralScrollBar"; bottomPadding: 16 }

            Column {
                id: content
                width: page.width
                spacing: 10

                // The reward band across the full width.
                Rectangle {
                    objectName: "referralBanner"
                    width: parent.width
                    height: bannerText.implicitHeight + 20
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#10B981" }
                        GradientStop { position: 1; color: "#059669" }
                    }
                    IconGlyph {
                        id: gift
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        size: 22
                        text: "\uF2A1"
                        color: "#FFFFFF"
                    }
                    Text {
                        id: bannerText
                        textFormat: Text.PlainText
                        objectName: "referralBannerText"
                        anchors.left: gift.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: Texts.resolve(referral.banner)
                        color: "#FFFFFF"
                        font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
                        wrapMode: Text.Wrap
                    }
                }

                ReferralCard {
                    label: Texts.text("referralYourCode")
                    RowLayout {
                        width: parent.width
                        Text {
                            textFormat: Text.PlainText
                            objectName: "referralCode"
                            Layout.fillWidth: true
                            text: referral.code
                            color: "#222222"
                            font: Theme.spaced(Theme.restyled(Theme.baseFont, Font.Bold, 20), 2)
                            // Beside a long copy label (Russian) the code gets
                            // smaller rather than cut.
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 13
                            elide: Text.ElideRight
                        }
                        CopyButton {
                            objectName: "copyCode"
                            copied: referral.codeCopied
                            onClicked: referral.copyCode()
                        }
                    }
                }

                ReferralCard {
                    label: Texts.text("referralYourLink")
                    RowLayout {
                        width: parent.width
                        Text {
                            textFormat: Text.PlainText
                            objectName: "referralLink"
                            property bool cutWithEllipsis: true
                            Layout.fillWidth: true
                            text: referral.link
                            color: "#475569"
                            font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        CopyButton {
                            objectName: "copyLink"
                            copied: referral.linkCopied
                            onClicked: referral.copyLink()
                        }
                    }
                }

                ReferralCounters {
                    objectName: "referralCounters"
                    x: 12
                    width: parent.width - 24
                    counters: [
                        { "label": Texts.text("referralSuccessCount"), "value": referral.successCount },
                        { "label": Texts.text("referralPendingCount"), "value": referral.pendingCount },
                        { "label": Texts.text("referralTotalRewardDays"), "value": referral.totalRewardDays }
                    ]
                }

                ReferralCard {
                    objectName: "referralRecords"
                    label: Texts.text("referralRecords")
                    Column {
                        width: parent.width
                        Repeater {
                            model: referral.rows
                            ReferralRecordRow {
                                objectName: "record" + index
                                width: parent.width
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "referralNoRecords"
                            visible: referral.footer === ReferralScreenModel.Footer.NoRecords
                            width: parent.width
                            topPadding: 8
                            bottomPadding: 8
                            text: Texts.text("referralNoRecords")
                            color: "#94A3B8"
                            font: Theme.restyled(Theme.baseFont, Font.Normal, 12)
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Item {
                            width: parent.width
                            height: 36
                            visible: referral.footer === ReferralScreenModel.Footer.LoadMore || referral.footer === ReferralScreenModel.Footer.LoadingMore
                            Spinner {
                                objectName: "referralLoadingMore"
                                anchors.centerIn: parent
                                visible: referral.footer === ReferralScreenModel.Footer.LoadingMore
                                width: 18
                                height: 18
                            }
                            Button {
                                objectName: "referralLoadMore"
                                anchors.centerIn: parent
                                visible: referral.footer === ReferralScreenModel.Footer.LoadMore
                                flat: true
                                padding: 6
                                background: Item {}
                                contentItem: Text {
                                    textFormat: Text.PlainText
                                    text: Texts.text("referralLoadMore")
                                    color: "#10B981"
                                    font: Theme.restyled(Theme.baseFont, Font.DemiBold, 12)
                                }
                                onClicked: referral.loadMore()
                            }
                        }
                    }
                }
            }
        }
    }
}
