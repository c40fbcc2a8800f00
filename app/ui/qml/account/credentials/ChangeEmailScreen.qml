import QtQuick
import Talpex.Ui

// The e-mail change: the current address, the error or notice box, the new
// address and the code with its send pill, and the confirm button, in a
// form that scrolls 20 px in from the sides.
ScreenShell {
    id: root

    property var pageArgs: ({})

    objectName: "changeEmailScreen"

    ChangeEmailScreenModel {
        id: form
        pageArgs: root.pageArgs
    }

    PlatformHeader {
        id: header
        title: Texts.text("changeEmailTitle")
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
        objectName: "changeEmailForm"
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

            Rectangle {
                width: parent.width
                height: 44
                radius: 12
                color: "#FFFFFF"
                border.color: "#E2E8F0"

                // The label gives way to the address: it gets smaller, then
                // is cut, before the address is; a long address leaves it
                // 30 % of the row.
                Text {
                    textFormat: Text.PlainText
                    id: currentLabel
                    objectName: "currentEmailLabel"
                    property bool cutWithEllipsis: true
                    readonly property real room: parent.width - 24 - 8
                    x: 12
                    width: Math.min(implicitWidth, Math.max(room - currentEmail.implicitWidth, room * 0.3))
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text("currentEmail")
                    color: "#64748B"
                    font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    elide: Text.ElideRight
                }
                Text {
                    id: currentEmail
                    textFormat: Text.PlainText
                    objectName: "currentEmailText"
                    property bool cutWithEllipsis: true
                    anchors.left: currentLabel.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: form.currentEmail
                    color: "#222222"
                    font: Theme.restyled(Theme.baseFont, Font.Medium, 13)
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                }
            }

            FormMessageBox {
                objectName: "changeEmailError"
                visible: form.hasError
                error: true
                text: form.hasError ? Texts.resolve(form.error) : ""
            }
            FormMessageBox {
                objectName: "changeEmailNotice"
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
                        objectName: "newEmailField"
                        label: Texts.text("newEmail")
                        hint: Texts.text("newEmailHint")
                        enabled: !form.submitting
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onTextEdited: form.editNewEmail(text)
                    }
                    CredentialField {
                        objectName: "emailCodeField"
                        label: Texts.text("verificationCode")
                        hint: Texts.text("verificationCodeHint6")
                        divider: false
                        enabled: !form.submitting
                        inputMethodHints: Qt.ImhDigitsOnly
                        onTextEdited: form.editCode(text)

                        SendCodePill {
                            objectName: "emailSendCode"
                            enabled: form.canSendCode
                            sending: form.sendingCode
                            countdown: form.countdown
                            onClicked: form.sendCode()
                        }
                    }
                }
            }

            ConfirmChangeButton {
                objectName: "emailConfirm"
                text: Texts.text("confirmChange")
                enabled: form.canSubmit
                busy: form.submitting
                onClicked: form.submit()
            }
        }
    }
}
