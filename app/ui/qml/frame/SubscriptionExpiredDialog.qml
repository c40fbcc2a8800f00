import QtQuick
import Talpex.Ui

// The card of an expired subscription: a red badge, `title` (none:
// `subscriptionExpired`) and `message` (none: `subscriptionExpiredMessage`).
// With showRenewButton: a green `renewNow` button that runs renewAction (a
// function) or, when none is given, opens the site's /pricing page directly,
// and a plain `later` button 12 px below it that runs onDismiss. Without: one
// green button with the platform's OK label that runs onDismiss.
NoticeCard {
    id: root

    property var title: null
    property var message: null
    property bool showRenewButton: false
    property var renewAction: null

    signal dismiss()

    badgeColor: "#FFEBEE"
    iconColor: "#F44336"
    glyph: "\uF5D6"
    heading: title != null ? title : Texts.text("subscriptionExpired")
    headingFont: Theme.restyled(Theme.titleMedium.font, Font.DemiBold)
    body: message != null ? message : Texts.text("subscriptionExpiredMessage")
    bodyFont: Theme.restyled(Theme.bodyMedium.font, Font.Light)
    buttonSpacing: 12

    PrimaryButton {
        objectName: "renewButton"
        visible: root.showRenewButton
        fill: "#10B981"
        text: Texts.text("renewNow")
        onClicked: {
            const renew = root.renewAction
            if (renew)
                renew()
            else
                SitePages.openDirect("/pricing")
        }
    }

    PlainTextButton {
        objectName: "laterButton"
        visible: root.showRenewButton
        text: Texts.text("later")
        onClicked: root.dismiss()
    }

    PrimaryButton {
        objectName: "okButton"
        visible: !root.showRenewButton
        fill: "#10B981"
        text: Texts.okLabel
        onClicked: root.dismiss()
    }
}
