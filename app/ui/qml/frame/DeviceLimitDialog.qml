import QtQuick
import Talpex.Ui

// The card shown when the account has no device left: an orange device
// badge, `deviceLimitExceeded`, the screen's message and one green
// `understood` button that runs the screen's onDismiss. It does not close
// itself.
NoticeCard {
    id: root

    property string message

    signal dismiss()

    badgeColor: "#FFF3E0"
    iconColor: "#FF9800"
    glyph: "\uF121"
    heading: Texts.text("deviceLimitExceeded")
    headingFont: Theme.restyled(Theme.titleLarge.font, Font.DemiBold)
    body: message
    bodyFont: Theme.bodyMedium.font

    PrimaryButton {
        objectName: "understoodButton"
        fill: "#10B981"
        text: Texts.text("understood")
        onClicked: root.dismiss()
    }
}
