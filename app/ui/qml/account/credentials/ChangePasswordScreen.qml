import QtQuick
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

        Column {
            id: column
            x: 20
            y: 16
            width: scroller.width - 40
            spacing: 12

            FormMessageBox {
                objectName: "changePasswordError"
                visible: form.hasError
                error: true
                text: form.hasError ? Texts.resolve(form.error) : ""
            }
            FormMessageBox {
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
                onClicked: form.submit()
            }
        }
    }
}
