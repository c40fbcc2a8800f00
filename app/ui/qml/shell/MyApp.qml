pragma ComponentBehavior: Bound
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

    // Each page's file, loaded when the page is first asked for: the type
    // graph of a page that is never opened is never built, and the first
    // frame waits only for the pages it shows.
    readonly property var pageFiles: ({
        "gate": "AuthGatePage.qml",
        "login": "LoginScreen.qml",
        "home": "HomeScreen.qml",
        "settings": "SettingsScreen.qml",
        "generalSettings": "GeneralSettingsScreen.qml",
        "language": "LanguageSettingsScreen.qml",
        "siteFilter": "SiteFilterScreen.qml",
        "about": "AboutScreen.qml",
        "version": "VersionScreen.qml",
        "account": "AccountScreen.qml",
        "accountSettings": "AccountSettingsScreen.qml",
        "devices": "DeviceManagementScreen.qml",
        "changeEmail": "ChangeEmailScreen.qml",
        "changePassword": "ChangePasswordScreen.qml",
        "feedback": "FeedbackScreen.qml",
        "feedbackDetail": "FeedbackDetailScreen.qml",
        "referral": "ReferralScreen.qml"
    })

    property int nextPageId: 1

    function hasPage(pageId) {
        for (let i = pages.depth - 1; i >= 0; --i) {
            const item = pages.get(i, StackView.DontLoad)
            if (item && item.pageArgs && item.pageArgs.pageId === pageId)
                return true
        }
        return false
    }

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
        const file = pageFiles[page]
        if (!file) {
            console.warn("navigator: no page named " + page)
            if (ticket)
                Navigator.watchPage(null, ticket)
            return
        }
        // The engine is bound by the time it asks for a page.
        announcements.attach()
        const pageArgs = Object.assign({}, args)
        pageArgs.pageId = String(nextPageId++)
        const properties = { "pageArgs": pageArgs }
        const component = Qt.resolvedUrl(file)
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

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
    }

    Connections {
        target: Navigator
        function onRequested(kind, page, args, ticket) { root.open(kind, page, args, ticket) }
    }

    // The announcements' list and detail, over every page; the dialog is
    // made when it first opens.
    AnnouncementDialogsModel {
        id: announcements
        onChanged: {
            if (kind !== AnnouncementDialogsModel.Kind.Closed && !root.announcementDialog)
                root.announcementDialog = announcementDialogComponent.createObject(root) as AnnouncementDialog
        }
    }
    property AnnouncementDialog announcementDialog: null
    Component {
        id: announcementDialogComponent
        AnnouncementDialog {
            dialogs: announcements
        }
    }

    // A page's message only while the page is open: the answer of a page the
    // user has just closed says nothing.
    Connections {
        target: Messenger
        function onShown(text, tone, page) {
            if (page === "" || root.hasPage(page))
                messageBar.show(text, tone)
        }
    }

    // The desktop's Quit key ends the program as the tray's Exit does: with
    // no tray host a close only iconifies, and before sign-in no page offers
    // a way out.
    Shortcut {
        sequences: Shell.quitKeys
        context: Qt.ApplicationShortcut
        onActivated: Shell.quit()
    }

    TransientMessageBar {
        id: messageBar
        objectName: "transientMessage"
        // Over the bottom of the screen card (inside the window's transparent margin).
        x: CompositorAvailability.margin + 16
        width: 270 - 32
        y: CompositorAvailability.margin + 360 - 16 - height
    }
}
