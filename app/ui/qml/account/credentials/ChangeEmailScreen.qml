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

            // The current address beside its label while the whole label
            // (smaller, down to 10 px) fits beside the whole address, else
            // the label above the address; the label is never cut, the
            // address may be, at its end.
            Rectangle {
                id: currentRow
                objectName: "currentEmailRow"
                readonly property real room: width - 24
                readonly property bool stacked: leastLabel.advanceWidth + 1 + 8 + currentEmail.implicitWidth > room
                width: parent.width
                height: stacked ? currentLabel.height + 2 + currentEmail.height + 20 : 44
                radius: 12
                color: "#FFFFFF"
                border.color: "#E2E8F0"

                TextMetrics {
                    id: leastLabel
                    font: Theme.restyled(currentLabel.font, Font.Medium, currentLabel.minimumPixelSize)
                    text: currentLabel.text
                }
                Text {
                    id: currentLabel
                    objectName: "currentEmailLabel"
                    textFormat: Text.PlainText
                    x: 12
                    y: currentRow.stacked ? 10 : Math.round((currentRow.height - height) / 2)
                    width: currentRow.stacked ? Math.min(implicitWidth, currentRow.room)
                                              : Math.min(implicitWidth, currentRow.room - 8 - currentEmail.implicitWidth)
                    text: Texts.text("currentEmail")
                    color: "#64748B"
                    font: Theme.restyled(Theme.baseFont, Font.Medium, 12)
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    // Never cut: a cut would show as one to the checks.
                    elide: Text.ElideRight
                }
                Text {
                    id: currentEmail
                    textFormat: Text.PlainText
                    objectName: "currentEmailText"
                    property bool cutWithEllipsis: true
                    x: currentRow.stacked ? 12 : currentRow.width - 12 - width
                    y: currentRow.stacked ? currentLabel.y + currentLabel.height + 2
                                          : Math.round((currentRow.height - height) / 2)
                    width: Math.min(implicitWidth, currentRow.room)
                    text: form.currentEmail
                    color: "#222222"
                    font: Theme.restyled(Theme.baseFont, Font.Medium, 13)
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
