import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The application root: the page stack the engine's navigator drives (every
// change without a transition) and the bar of transient messages over it.
// Pages are named; each gets the request's arguments as `pageArgs`.
Item {
    id: root
    objectName: "myApp"
    anchors.fill: parent

    // A page not built yet is a placeholder with its header.
    readonly property var pageComponents: ({
        "gate": gatePage,
        "login": loginPage,
        "home": homePage,
        "settings": settingsPage,
        "generalSettings": generalSettingsPage,
        "language": languagePage,
        "siteFilter": siteFilterPage,
        "about": aboutPage,
        "version": versionPage,
        "account": accountPage,
        "accountSettings": accountSettingsPage,
        "devices": devicesPage,
        "changeEmail": changeEmailPage,
        "changePassword": changePasswordPage,
        "feedback": feedbackPage,
        "feedbackDetail": feedbackDetailPage,
        "referral": referralPage
    })

    function open(kind, page, args) {
        const component = pageComponents[page]
        if (!component) {
            console.warn("navigator: no page named " + page)
            return
        }
        // The engine is bound by the time it asks for a page.
        announcementDialog.dialogs.attach()
        const properties = { "pageArgs": args }
        if (kind === Navigator.ReplaceAll)
            pages.replace(null, component, properties, StackView.Immediate)
        else if (kind === Navigator.ReplaceTop && pages.depth > 0)
            pages.replace(component, properties, StackView.Immediate)
        else
            pages.push(component, properties, StackView.Immediate)
    }

    Component { id: gatePage; AuthGatePage {} }
    Component { id: loginPage; LoginScreen {} }
    Component { id: homePage; HomeScreen {} }
    Component { id: settingsPage; PlaceholderPage { titleKey: "settings" } }
    Component { id: generalSettingsPage; PlaceholderPage { titleKey: "general" } }
    Component { id: languagePage; PlaceholderPage { titleKey: "language" } }
    Component { id: siteFilterPage; PlaceholderPage { titleKey: "siteFilter" } }
    Component { id: aboutPage; PlaceholderPage { titleKey: "about" } }
    Component { id: versionPage; VersionScreen {} }
    Component { id: accountPage; PlaceholderPage { titleKey: "account" } }
    Component { id: accountSettingsPage; PlaceholderPage { titleKey: "accountManageEntry" } }
    Component { id: devicesPage; PlaceholderPage { titleKey: "deviceManagementTitle" } }
    Component { id: changeEmailPage; PlaceholderPage { titleKey: "changeEmailTitle" } }
    Component { id: changePasswordPage; PlaceholderPage { titleKey: "changePasswordTitle" } }
    Component { id: feedbackPage; PlaceholderPage { titleKey: "feedbackTitle" } }
    Component { id: feedbackDetailPage; PlaceholderPage { titleKey: "feedbackTitle" } }
    Component { id: referralPage; PlaceholderPage { titleKey: "referralEntry" } }

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
    }

    Connections {
        target: Navigator
        function onRequested(kind, page, args) { root.open(kind, page, args) }
    }

    // The announcements' list and detail, over every page.
    AnnouncementDialog {
        id: announcementDialog
    }

    TransientMessageBar {
        objectName: "transientMessage"
        // Over the bottom of the screen card (the window's 40-px margin is transparent).
        x: 40 + 16
        width: 270 - 32
        y: 40 + 360 - 16 - height
    }
}
