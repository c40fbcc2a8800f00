import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The feedback page: the header, the two tabs and their pages, which a drag
// changes too. The engine side (FeedbackScreenModel) holds the state; the
// view holds the input's text and the pull.
ScreenShell {
    id: root

    property var pageArgs: ({})
    readonly property alias model: feedback

    objectName: "feedbackScreen"

    FeedbackScreenModel {
        id: feedback
    }

    Connections {
        target: feedback
        function onInputReset() { submitTab.input.setText(feedback.content) }
        function onChanged() {
            if (tabs.currentIndex !== feedback.tab)
                tabs.setCurrentIndex(feedback.tab)
            if (pages.currentIndex !== feedback.tab)
                pages.setCurrentIndex(feedback.tab)
        }
    }

    PlatformHeader {
        id: header
        objectName: "feedbackHeader"
        title: Texts.text("suggestionFeedback")
    }

    FeedbackTabBar {
        id: tabs
        objectName: "feedbackTabs"
        anchors.top: header.bottom
        width: parent.width
        labels: [Texts.text("submitFeedback"), Texts.text("feedbackHistory")]
        onCurrentIndexChanged: {
            if (currentIndex !== feedback.tab)
                feedback.selectTab(currentIndex)
            pages.setCurrentIndex(currentIndex)
        }
    }

    SwipeView {
        id: pages
        objectName: "feedbackPages"
        anchors.top: tabs.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        interactive: true
        onCurrentIndexChanged: tabs.setCurrentIndex(currentIndex)

        FeedbackSubmitTab {
            id: submitTab
            model: feedback
        }
        FeedbackHistoryTab {
            model: feedback
        }
    }
}
