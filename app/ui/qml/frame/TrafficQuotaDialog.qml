import QtQuick
import Talpex.Ui

// The card of a used-up daily quota: an orange badge, `dailyQuotaTitle`
// (centred), `dailyQuotaMessage` with resetTimeText (already formatted by the
// screen) or, when none is given, `dailyQuotaResetUnknownMessage`, and one
// orange button with the platform's OK label that runs onDismiss.
NoticeCard {
    id: root

    property var resetTimeText: null

    signal dismiss()

    badgeColor: "#FFF3E0"
    iconColor: "#F57C00"
    glyph: "\uF29A"
    heading: Texts.text("dailyQuotaTitle")
    headingCentred: true
    headingFont: Theme.restyled(Theme.titleMedium.font, Font.DemiBold)
    body: resetTimeText != null ? Texts.formatNamed("dailyQuotaMessage", { resetTime: resetTimeText })
                                : Texts.text("dailyQuotaResetUnknownMessage")
    bodyFont: Theme.restyled(Theme.bodyMedium.font, Font.Light)

    PrimaryButton {
        objectName: "okButton"
        fill: "#F57C00"
        text: Texts.okLabel
        onClicked: root.dismiss()
    }
}
