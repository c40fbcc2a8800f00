import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The application root: the page stack the engine's navigator drives (every
// change without a transition) and the bar of transient messages over it.
// Pages are named; each gets the request's arguments as `pageArgs`, with
// "pageId" added: the page's id in the stack, by which a page that closes
// itself asks for its own pop (a pop of a page already gone does nothing).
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

    property int nextPageId: 1

    // Closes the page with that id and any page over it.
    function popPage(pageId) {
        for (let i = pages.depth - 1; i > 0; --i) {
            const item = pages.get(i, StackView.DontLoad)
            if (item && item.pageArgs && item.pageArgs.pageId === pageId) {
                pages.pop(pages.get(i - 1), StackView.Immediate)
                return
            }
        }
    }

    function open(kind, page, args, ticket) {
        if (kind === Navigator.Pop) {
            if (page !== "")
                popPage(page)
            else if (pages.depth > 1)
                pages.pop(undefined, StackView.Immediate)
            return
        }
        const component = pageComponents[page]
        if (!component) {
            console.warn("navigator: no page named " + page)
            if (ticket)
                Navigator.watchPage(null, ticket)
            return
        }
        // The engine is bound by the time it asks for a page.
        announcementDialog.dialogs.attach()
        const pageArgs = Object.assign({}, args)
        pageArgs.pageId = String(nextPageId++)
        const properties = { "pageArgs": pageArgs }
        let item = null
        if (kind === Navigator.ReplaceAll)
            item = pages.replace(null, component, properties, StackView.Immediate)
        else if (kind === Navigator.ReplaceTop && pages.depth > 0)
            item = pages.replace(component, properties, StackView.Immediate)
        else
            item = pages.push(component, properties, StackView.Immediate)
        // The engine waits for this page's end (a list reloads behind it).
        if (ticket)
            Navigator.watchPage(item, ticket)
    }

    Component { id: gatePage; AuthGatePage {} }
    Component { id: loginPage; LoginScreen {} }
    Component { id: homePage; HomeScreen {} }
    Component { id: settingsPage; SettingsScreen {} }
    Component { id: generalSettingsPage; GeneralSettingsScreen {} }
    Component { id: languagePage; LanguageSettingsScreen {} }
    Component { id: siteFilterPage; SiteFilterScreen {} }
    Component { id: aboutPage; AboutScreen {} }
    Component { id: versionPage; VersionScreen {} }
    Component { id: accountPage; AccountScreen {} }
    Component { id: accountSettingsPage; AccountSettingsScreen {} }
    Component { id: devicesPage; DeviceManagementScreen {} }
    Component { id: changeEmailPage; ChangeEmailScreen {} }
    Component { id: changePasswordPage; ChangePasswordScreen {} }
    Component { id: feedbackPage; FeedbackScreen {} }
    Component { id: feedbackDetailPage; FeedbackDetailScreen {} }
    Component { id: referralPage; ReferralScreen {} }

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
    }

    Connections {
        target: Navigator
        function onRequested(kind, page, args, ticket) { root.open(kind, page, args, ticket) }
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
