import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The password change: the error or notice box, the current, new and
// confirmation passwords (each with its eye), the code with its send pill,
// and the confirm button, in a form that scrolls 20 px in from the sides.
// Whether a password shows its text is held here only.
ScreenShell {
    id: root

    property var pageArgs: ({})
    property bool showCurrent: false
    property bool showNew: false
    property bool showConfirm: false
    readonly property int passwordHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                                         | Qt.ImhNoPredictiveText

    objectName: "changePasswordScreen"

    ChangePasswordScreenModel {
        id: form
    }

    PlatformHeader {
        id: header
        title: Texts.text("changePasswordTitle")
    }

    Rectangle {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "#F8FAFC"
        radius: 24

        Rectangle {
            width: parent.width
            height: 24
            color: parent.color
        }
    }

    // The form's message comes into view whenever it shows or changes (the
    // form may be scrolled down to its button), and at a confirm while one
    // shows, since the answer may be the same message again.
    readonly property string message: form.hasError ? Texts.resolve(form.error)
                                                    : (form.hasNotice ? Texts.resolve(form.notice) : "")
    onMessageChanged: revealMessage()
    function revealMessage() {
        const box = form.hasError ? errorBox : noticeBox
        if (message.length > 0)
            scroller.contentY = Math.min(scroller.contentY, box.y)
    }

    Flickable {
        id: scroller
        objectName: "changePasswordForm"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // In sight while the form is taller than the card: the button is a
        // scroll away.
        ScrollBar.vertical: ScrollBar {
            objectName: "changePasswordScrollBar"
            // Clear of the card's rounded bottom corner.
            bottomPadding: 24
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            x: 20
            y: 16
            width: scroller.width - 40
            spacing: 12

            FormMessageBox {
                id: errorBox
                objectName: "changePasswordError"
                visible: form.hasError
                error: true
                text: form.hasError ? Texts.resolve(form.error) : ""
            }
            FormMessageBox {
                id: noticeBox
                objectName: "changePasswordNotice"
                visible: form.hasNotice
                error: false
                text: form.hasNotice ? Texts.resolve(form.notice) : ""
            }

            Rectangle {
                width: parent.width
                height: fields.height
                radius: 12
                color: "#FFFFFF"
                border.color: "#E2E8F0"

                Column {
                    id: fields
                    width: parent.width

                    CredentialField {
                        objectName: "currentPasswordField"
                        label: Texts.text("currentPassword")
                        hint: Texts.text("currentPasswordHint")
                        enabled: !form.submitting
                        echoMode: root.showCurrent ? TextInput.Normal : TextInput.Password
                        inputMethodHints: root.passwordHints
                        onTextEdited: form.editCurrent(text)

                        IconButton {
                            objectName: "currentPasswordEye"
                            width: 28
                            height: 28
                            glyph: root.showCurrent ? "\uF208" : "\uF209"
                            glyphColor: "#94A3B8"
                            pointer: true
                            focusPolicy: Qt.NoFocus
                            onClicked: root.showCurrent = !root.showCurrent
                        }
                    }
                    CredentialField {
                        objectName: "newPasswordField"
                        label: Texts.text("newPassword")
                        hint: Texts.text("passwordMinChars")
                        enabled: !form.submitting
                        echoMode: root.showNew ? TextInput.Normal : TextInput.Password
                        inputMethodHints: root.passwordHints
                        onTextEdited: form.editNew(text)

                        IconButton {
                            objectName: "newPasswordEye"
                            width: 28
                            height: 28
                            glyph: root.showNew ? "\uF208" : "\uF209"
                            glyphColor: "#94A3B8"
                            pointer: true
                            focusPolicy: Qt.NoFocus
                            onClicked: root.showNew = !root.showNew
                        }
                    }
                    CredentialField {
                        objectName: "confirmPasswordField"
                        label: Texts.text("confirmPassword")
                        hint: Texts.text("confirmNewPasswordHint")
                        enabled: !form.submitting
                        echoMode: root.showConfirm ? TextInput.Normal : TextInput.Password
                        inputMethodHints: root.passwordHints
                        onTextEdited: form.editConfirm(text)

                        IconButton {
                            objectName: "confirmPasswordEye"
                            width: 28
                            height: 28
                            glyph: root.showConfirm ? "\uF208" : "\uF209"
                            glyphColor: "#94A3B8"
                            pointer: true
                            focusPolicy: Qt.NoFocus
                            onClicked: root.showConfirm = !root.showConfirm
                        }
                    }
                    CredentialField {
                        objectName: "passwordCodeField"
                        label: Texts.text("verificationCode")
                        hint: Texts.text("verificationCodeHint6")
                        divider: false
                        enabled: !form.submitting
                        inputMethodHints: Qt.ImhDigitsOnly
                        onTextEdited: form.editCode(text)

                        SendCodePill {
                            objectName: "passwordSendCode"
                            enabled: form.canSendCode
                            sending: form.sendingCode
                            countdown: form.countdown
                            onClicked: form.sendCode()
                        }
                    }
                }
            }

            ConfirmChangeButton {
                objectName: "passwordConfirm"
                text: Texts.text("confirmChange")
                enabled: form.canSubmit
                busy: form.submitting
                onClicked: {
                    root.revealMessage()
                    form.submit()
                }
            }
        }
    }
}
