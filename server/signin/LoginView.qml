import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The sign-in page: the branded side and the form of the model's current step. It only lays out and
// binds; the model decides the step, the offers, the messages and what each command does. Enter submits
// through the submit command, and only while that command can run.
Item {
    id: root
    property LoginViewModel vm
    readonly property var palette: Theme.palette
    // The boxes by the model's field numbers (LoginField).
    readonly property var boxes: [emailBox, passwordBox, twoFactorCodeBox, recoveryCodeBox, emailCodeBox,
                                  setupCodeBox, securityKeyPinBox]

    implicitWidth: 1200
    implicitHeight: 760

    // The focus moves after the pending bindings, layout and input of this turn, onto the box of the
    // panel that is shown by then; a box of a hidden panel leaves the focus where it is.
    function requestFocus(field) {
        const box = field >= 0 && field < boxes.length ? boxes[field] : null
        if (box)
            Qt.callLater(root.applyFocus, box)
    }
    function applyFocus(box) {
        if (!box.visible || !box.enabled)
            return
        box.forceActiveFocus(Qt.OtherFocusReason)
        box.selectAll()
    }
    function submit() {
        if (root.vm && root.vm.submitCommand.canExecute)
            root.vm.submitCommand.execute()
    }

    onVmChanged: {
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    Window.onWindowChanged: {
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    Connections {
        target: root.vm
        function onFocusRequested(field) {
            root.requestFocus(field)
        }
    }

    Keys.onReturnPressed: root.submit()
    Keys.onEnterPressed: root.submit()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        LoginHero {
            objectName: "hero"
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 105
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            color: root.palette.color("PageBrush")

            Flickable {
                id: scroller
                anchors.fill: parent
                clip: true
                flickableDirection: Flickable.VerticalFlick
                contentWidth: width
                contentHeight: Math.max(height, form.implicitHeight + 80)
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: form
                    objectName: "form"
                    width: 380
                    x: Math.max(32, (scroller.width - width) / 2)
                    // Centred as it stands without its error line, which then opens below the fields
                    // instead of pushing them up.
                    y: Math.max(40, (scroller.contentHeight - implicitHeight
                                     + (errorBanner.visible ? errorBanner.height + spacing : 0)) / 2)
                    spacing: 20

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        StyledText {
                            classes: "title"
                            Layout.fillWidth: true
                            text: Tr.get("LoginTexts.Title")
                        }
                        StyledText {
                            classes: "secondary"
                            Layout.fillWidth: true
                            font.pixelSize: root.palette.number("FontSize15")
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.Subtitle")
                        }
                    }

                    LoginBanner {
                        objectName: "informationBanner"
                        classes: "alert"
                        icon: "info"
                        visible: root.vm !== null && root.vm.hasInformation
                        message: root.vm ? root.vm.informationMessage : ""
                    }

                    // Credentials
                    ColumnLayout {
                        objectName: "credentialsPanel"
                        Layout.fillWidth: true
                        spacing: 16
                        visible: root.vm !== null && root.vm.isCredentialsStep

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            StyledText {
                                classes: "label"
                                text: Tr.get("LoginTexts.EmailLabel")
                            }
                            StyledTextField {
                                id: emailBox
                                objectName: "EmailBox"
                                Layout.fillWidth: true
                                maximumLength: 256
                                placeholderText: Tr.get("LoginTexts.EmailPlaceholder")
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                text: root.vm ? root.vm.email : ""
                                onTextEdited: root.vm.email = text
                                LoginWatermark {
                                    box: emailBox
                                }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            StyledText {
                                classes: "label"
                                text: Tr.get("LoginTexts.PasswordLabel")
                            }
                            LoginSecretBox {
                                id: passwordBox
                                objectName: "PasswordBox"
                                revealable: true
                                maximumLength: 512
                                text: root.vm ? root.vm.password : ""
                                onTextEdited: root.vm.password = text
                            }
                            StyledText {
                                classes: "secondary small"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: Tr.get("LoginTexts.DirectoryPasswordHint")
                            }
                        }
                        LoginCheckBox {
                            objectName: "rememberMe"
                            Layout.fillWidth: true
                            visible: root.vm !== null && root.vm.canRememberMe
                            text: Tr.get("LoginTexts.RememberMe")
                            checked: root.vm ? root.vm.rememberMe : false
                            onToggled: root.vm.rememberMe = checked
                        }
                    }

                    // Authenticator code
                    ColumnLayout {
                        objectName: "twoFactorCodePanel"
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.vm !== null && root.vm.isTwoFactorCodeStep

                        LoginStepHeader {
                            icon: "securite"
                            title: Tr.get("LoginTexts.TwoFactorTitle")
                            line: Tr.get("LoginTexts.TwoFactorCodeHint")
                        }
                        LoginCodeBox {
                            id: twoFactorCodeBox
                            objectName: "TwoFactorCodeBox"
                            text: root.vm ? root.vm.twoFactorCode : ""
                            onTextEdited: root.vm.twoFactorCode = text
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.canUseSecurityKey
                            text: Tr.get("LoginTexts.UseSecurityKeyInstead")
                            command: root.vm ? root.vm.useSecurityKeyInsteadCommand : null
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.canUseEmailLink
                            text: Tr.get("LoginTexts.UseEmailCodeInstead")
                            command: root.vm ? root.vm.useEmailLinkCommand : null
                        }
                        LoginLink {
                            text: Tr.get("LoginTexts.UseRecoveryCode")
                            command: root.vm ? root.vm.useRecoveryCodeCommand : null
                        }
                    }

                    // Recovery code
                    ColumnLayout {
                        objectName: "recoveryCodePanel"
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.vm !== null && root.vm.isRecoveryCodeStep

                        LoginStepHeader {
                            icon: "cle"
                            title: Tr.get("LoginTexts.RecoveryCodeTitle")
                        }
                        StyledText {
                            classes: "secondary"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.RecoveryCodeDescription")
                        }
                        StyledTextField {
                            id: recoveryCodeBox
                            objectName: "RecoveryCodeBox"
                            Layout.fillWidth: true
                            maximumLength: 40
                            font.family: root.palette.fontFamily("MonoFont")
                            text: root.vm ? root.vm.recoveryCode : ""
                            onTextEdited: root.vm.recoveryCode = text
                        }
                        LoginLink {
                            objectName: "alternativeFactorLink"
                            text: root.vm ? root.vm.alternativeFactorLabel : ""
                            command: root.vm ? root.vm.useAlternativeFactorCommand : null
                        }
                    }

                    // E-mail link and code
                    ColumnLayout {
                        objectName: "emailLinkPanel"
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.vm !== null && root.vm.isEmailLinkStep

                        LoginStepHeader {
                            icon: "courriel"
                            title: Tr.get("LoginTexts.EmailCodeTitle")
                            line: Tr.get("LoginTexts.EmailCodeSent")
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            visible: root.vm !== null && root.vm.isWaitingForEmailLink
                            StyledText {
                                classes: "label"
                                text: Tr.get("LoginTexts.EmailCodeLabel")
                            }
                            LoginCodeBox {
                                id: emailCodeBox
                                objectName: "EmailCodeBox"
                                maximumLength: 16
                                Accessible.name: Tr.get("LoginTexts.EmailCodeLabel")
                                text: root.vm ? root.vm.emailCode : ""
                                onTextEdited: root.vm.emailCode = text
                            }
                        }
                        StyledText {
                            classes: "secondary small"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.EmailCodeValidity")
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.isWaitingForEmailLink
                            text: Tr.get("LoginTexts.SendNewCode")
                            command: root.vm ? root.vm.resendEmailCodeCommand : null
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.canUseSecurityKey
                            text: Tr.get("LoginTexts.UseSecurityKeyInstead")
                            command: root.vm ? root.vm.useSecurityKeyInsteadCommand : null
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.canUseAuthenticator
                            text: Tr.get("LoginTexts.UseAuthenticatorInstead")
                            command: root.vm ? root.vm.useAuthenticatorCommand : null
                        }
                        LoginLink {
                            text: Tr.get("LoginTexts.NoMailboxUseRecoveryCode")
                            command: root.vm ? root.vm.useRecoveryCodeCommand : null
                        }
                    }

                    // Security key
                    ColumnLayout {
                        objectName: "securityKeyPanel"
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.vm !== null && root.vm.isSecurityKeyStep

                        LoginStepHeader {
                            icon: "cle"
                            title: Tr.get("LoginTexts.SecurityKeyTitle")
                            line: root.vm ? root.vm.securityKeyHint : ""
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            visible: root.vm !== null && root.vm.asksSecurityKeyPin
                            StyledText {
                                classes: "label"
                                text: Tr.get("LoginTexts.SecurityKeyPinLabel")
                            }
                            LoginSecretBox {
                                id: securityKeyPinBox
                                objectName: "SecurityKeyPinBox"
                                maximumLength: 63
                                Accessible.name: Tr.get("LoginTexts.SecurityKeyPinLabel")
                                text: root.vm ? root.vm.securityKeyPin : ""
                                onTextEdited: root.vm.securityKeyPin = text
                            }
                        }
                        StyledText {
                            classes: "secondary"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            visible: root.vm !== null && root.vm.isWaitingForSecurityKey
                            text: root.vm ? root.vm.securityKeyWaitingText : ""
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.canUseAuthenticator
                            text: Tr.get("LoginTexts.UseAuthenticatorInstead")
                            command: root.vm ? root.vm.useAuthenticatorCommand : null
                        }
                        LoginLink {
                            visible: root.vm !== null && root.vm.canUseEmailLink
                            text: Tr.get("LoginTexts.UseEmailCodeInstead")
                            command: root.vm ? root.vm.useEmailLinkCommand : null
                        }
                        LoginLink {
                            objectName: "noKeyLink"
                            visible: root.vm !== null && !root.vm.isSecurityKeyOnly
                            text: Tr.get("LoginTexts.NoKeyUseRecoveryCode")
                            command: root.vm ? root.vm.useRecoveryCodeCommand : null
                        }
                    }

                    // Authenticator enrolment
                    ColumnLayout {
                        objectName: "twoFactorSetupPanel"
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.vm !== null && root.vm.isTwoFactorSetupStep

                        LoginStepHeader {
                            icon: "securite"
                            title: Tr.get("LoginTexts.SetupTitle")
                            line: Tr.get("LoginTexts.SetupRequired")
                        }
                        StyledText {
                            classes: "secondary"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.SetupScan")
                        }
                        Rectangle {
                            objectName: "qrFrame"
                            Layout.alignment: Qt.AlignHCenter
                            visible: qr.hasImage
                            color: "#FFFFFFFF"
                            radius: 8
                            implicitWidth: 196
                            implicitHeight: 196
                            LoginQrImage {
                                id: qr
                                objectName: "qrImage"
                                anchors.centerIn: parent
                                width: 180
                                height: 180
                                // The QR code is a QImage, handed over as it is, and the linter of Qt 6.4
                                // has no QML type for QImage.
                                // qmllint disable type property
                                Binding on image {
                                    when: root.vm !== null
                                    value: root.vm ? root.vm.setupQrCode : qr.image
                                }
                                // qmllint enable type property
                            }
                        }
                        StyledText {
                            classes: "secondary small"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.SetupManualKey")
                        }
                        TextEdit {
                            objectName: "setupKey"
                            Layout.alignment: Qt.AlignHCenter
                            readOnly: true
                            selectByMouse: true
                            text: root.vm ? root.vm.setupKey : ""
                            color: root.palette.color("TextBrush")
                            selectionColor: root.palette.color("PrimaryBrush")
                            selectedTextColor: root.palette.color("OnPrimaryBrush")
                            font.family: root.palette.fontFamily("MonoFont")
                            font.pixelSize: root.palette.number("FontSize15")
                        }
                        LoginCodeBox {
                            id: setupCodeBox
                            objectName: "SetupCodeBox"
                            Accessible.name: Tr.get("LoginTexts.SetupCodeLabel")
                            text: root.vm ? root.vm.setupCode : ""
                            onTextEdited: root.vm.setupCode = text
                        }
                    }

                    // New recovery codes
                    ColumnLayout {
                        objectName: "recoveryCodesPanel"
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.vm !== null && root.vm.isRecoveryCodesStep

                        LoginStepHeader {
                            icon: "cle"
                            title: Tr.get("LoginTexts.RecoveryCodesTitle")
                        }
                        StyledText {
                            classes: "secondary"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.RecoveryCodesDescription")
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.minimumHeight: 200
                            implicitHeight: Math.max(200, codes.implicitHeight + 20)
                            radius: 6
                            color: root.palette.color("TextControlBackground")
                            border.width: 1
                            border.color: root.palette.color("TextControlBorderBrush")
                            TextEdit {
                                id: codes
                                objectName: "recoveryCodesBox"
                                anchors.fill: parent
                                anchors.margins: 10
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.NoWrap
                                Accessible.name: Tr.get("LoginTexts.RecoveryCodesLabel")
                                text: root.vm ? root.vm.recoveryCodesText : ""
                                color: root.palette.color("TextControlForeground")
                                selectionColor: root.palette.color("PrimaryBrush")
                                selectedTextColor: root.palette.color("OnPrimaryBrush")
                                font.family: root.palette.fontFamily("MonoFont")
                                font.pixelSize: root.palette.number("FontSize13")
                            }
                        }
                    }

                    LoginBanner {
                        id: errorBanner
                        objectName: "errorBanner"
                        classes: "alert danger"
                        icon: "alerte"
                        visible: root.vm !== null && root.vm.hasError
                        message: root.vm ? root.vm.errorMessage : ""
                    }

                    StyledButton {
                        objectName: "setupOnPortal"
                        Layout.fillWidth: true
                        visible: root.vm !== null && root.vm.showTwoFactorSetup
                        text: Tr.get("LoginTexts.SetupOnPortal")
                        enabled: root.vm !== null && root.vm.openTwoFactorSetupCommand.canExecute
                        onClicked: root.vm.openTwoFactorSetupCommand.execute()
                    }

                    LoginLink {
                        objectName: "forgetDirectoryLogin"
                        visible: root.vm !== null && root.vm.showForgetDirectoryLogin
                        text: Tr.get("LoginTexts.ForgetDirectoryLogin")
                        command: root.vm ? root.vm.forgetDirectoryLoginCommand : null
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        StyledButton {
                            objectName: "backButton"
                            classes: "ghost"
                            visible: root.vm !== null && root.vm.isCodeStep
                            Layout.minimumHeight: 42
                            Layout.rightMargin: 10
                            enabled: root.vm !== null && root.vm.backToCredentialsCommand.canExecute
                            onClicked: root.vm.backToCredentialsCommand.execute()
                            contentItem: LoginButtonLabel {
                                spacing: 6
                                icon: "chevron-gauche"
                                text: Tr.get("LoginTexts.Back")
                            }
                        }
                        StyledButton {
                            id: submitButton
                            objectName: "submitButton"
                            classes: "accent"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 42
                            font.pixelSize: root.palette.number("FontSize15")
                            text: root.vm ? root.vm.submitLabel : ""
                            enabled: root.vm !== null && root.vm.submitCommand.canExecute
                            onClicked: root.vm.submitCommand.execute()
                        }
                    }

                    ColumnLayout {
                        objectName: "securityKeySignIn"
                        Layout.fillWidth: true
                        spacing: 12
                        visible: root.vm !== null && root.vm.showSecurityKeySignIn

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                implicitHeight: 1
                                color: root.palette.color("LineBrush")
                            }
                            StyledText {
                                classes: "secondary small"
                                Layout.alignment: Qt.AlignVCenter
                                text: Tr.get("LoginTexts.Or")
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                implicitHeight: 1
                                color: root.palette.color("LineBrush")
                            }
                        }
                        StyledButton {
                            objectName: "securityKeySignInButton"
                            Layout.fillWidth: true
                            Layout.minimumHeight: 42
                            enabled: root.vm !== null && root.vm.signInWithSecurityKeyOnlyCommand.canExecute
                            onClicked: root.vm.signInWithSecurityKeyOnlyCommand.execute()
                            contentItem: LoginButtonLabel {
                                spacing: 8
                                centred: true
                                icon: "cle"
                                text: Tr.get("LoginTexts.SignInWithSecurityKey")
                            }
                        }
                    }

                    StyledBusyBar {
                        id: busy
                        objectName: "busyBar"
                        Layout.fillWidth: true
                        visible: root.vm !== null && root.vm.isBusy
                    }
                }
            }
        }
    }
}
