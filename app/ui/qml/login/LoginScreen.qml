import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Talpex.Ui

// The sign-in screen: the header, the form centred between the header and
// the footer's two site links, and the error toast over the bottom of the
// content. Overlays, in this order: the update dialog, the device-limit card.
// The engine side (LoginScreenModel) holds the form's state; this view holds
// only whether the password is hidden, focus and hover.
ScreenShell {
    id: root

    property var pageArgs: ({})
    property bool passwordHidden: true
    property bool started: false

    // Sized by its holder (the page stack, the gate's loader), not anchored:
    // the page stack refuses anchored pages.
    objectName: "loginScreen"

    LoginScreenModel {
        id: login
        message: root.pageArgs && root.pageArgs.message ? root.pageArgs.message : ""
    }

    // The opening work waits for the first drawn frame.
    Connections {
        target: root.Window.window
        enabled: !root.started
        function onFrameSwapped() {
            root.started = true
            login.firstFrame()
        }
    }

    // The remembered credentials replace what was typed.
    Connections {
        target: login
        function onFilled() {
            emailField.text = login.email
            passwordField.text = login.password
        }
    }

    LoginHeader {
        id: header
        objectName: "loginHeader"
    }

    Item {
        id: formArea
        anchors.top: header.bottom
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20

        ColumnLayout {
            objectName: "loginForm"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 0

            LoginField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                glyph: "\uF1F0"
                hint: Texts.text("email")
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextEdited: login.editEmail(text)
            }
            Item { Layout.preferredHeight: 16 }
            LoginField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                glyph: "\uF341"
                hint: Texts.text("password")
                echoMode: root.passwordHidden ? TextInput.Password : TextInput.Normal
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                                  | Qt.ImhNoPredictiveText
                // The letter spacing is for the typed text, not the hint.
                inputFont: Theme.spaced(Theme.bodyMedium.font, text.length > 0 ? 2 : 0)
                onTextEdited: login.editPassword(text)

                IconButton {
                    objectName: "passwordToggle"
                    width: 32
                    height: 32
                    glyph: root.passwordHidden ? "\uF209" : "\uF208"
                    glyphColor: "#94A3B8"
                    focusPolicy: Qt.NoFocus
                    onClicked: root.passwordHidden = !root.passwordHidden
                }
            }
            Item { Layout.preferredHeight: 12 }
            // The two boxes at the row's ends, at least 8 px apart. The row
            // asks for no width of its own, so long labels are cut rather
            // than widening the form; each box has half the row, and a
            // short label leaves the other one its spare room.
            Item {
                Layout.fillWidth: true
                implicitHeight: 24

                LoginCheckBox {
                    id: rememberMeBox
                    objectName: "rememberMeBox"
                    anchors.left: parent.left
                    width: Math.min(implicitWidth, Math.max((parent.width - 8) / 2,
                                                            parent.width - 8 - autoLoginBox.implicitWidth))
                    checked: login.rememberMe
                    label: Texts.text("rememberMe")
                    onToggled: login.setRememberMe(!checked)
                }
                LoginCheckBox {
                    id: autoLoginBox
                    objectName: "autoLoginBox"
                    anchors.right: parent.right
                    width: Math.min(implicitWidth, parent.width - 8 - rememberMeBox.width)
                    checked: login.autoLogin
                    label: Texts.text("autoLogin")
                    onToggled: login.setAutoLogin(!checked)
                }
            }
            Item { Layout.preferredHeight: 16 }
            SignInButton {
                objectName: "signInButton"
                Layout.fillWidth: true
                text: Texts.text("signIn")
                busy: login.busy
                onClicked: login.signIn()
            }
        }
    }

    Item {
        id: footer
        objectName: "loginFooter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 48

        Rectangle {
            width: parent.width
            height: 1
            color: "#F1F5F9"
        }
        Row {
            anchors.centerIn: parent
            spacing: 12

            FooterLink {
                objectName: "registerLink"
                text: Texts.text("registerTitle")
                onClicked: login.openRegister()
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 12
                color: "#CBD5E1"
            }
            FooterLink {
                objectName: "forgotPasswordLink"
                text: Texts.text("forgotPassword")
                onClicked: login.openForgotPassword()
            }
        }
    }

    ErrorToast {
        objectName: "loginToast"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: login.hasToast
        text: login.hasToast ? Texts.resolve(login.toast) : ""
    }

    overlays: [
        NoticeOverlay {
            objectName: "updateOverlay"
            visible: login.hasPendingUpdate

            UpdateDialog {
                objectName: "updateCard"
                version: login.updateVersion
                forced: login.updateForced
                releaseDate: login.updateReleaseDate
                updateLog: login.updateLog
                downloading: login.updateDownloading
                progress: login.updateProgress
                statusText: login.updateStatusText
                onLater: login.updateLater()
                onUpdate: login.updateNow()
            }
        },
        NoticeOverlay {
            objectName: "deviceLimitOverlay"
            visible: login.hasDeviceLimit

            DeviceLimitDialog {
                objectName: "deviceLimitCard"
                message: login.hasDeviceLimit ? Texts.resolve(login.deviceLimitMessage) : ""
                onDismiss: login.dismissDeviceLimit()
            }
        }
    ]
}
