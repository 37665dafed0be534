import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The security-key prompt: the PIN where this console asks for it, then the touch.
LoginStepPanel {
    id: panel
    objectName: "securityKeyPanel"
    boxes: ({ [LoginFields.SecurityKeyPin]: securityKeyPinBox })

    LoginStepHeader {
        icon: "cle"
        title: Tr.get("LoginTexts.SecurityKeyTitle")
        line: panel.vm.securityKeyHint
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        visible: panel.vm.factors.asksPin
        StyledText {
            classes: "label"
            text: Tr.get("LoginTexts.SecurityKeyPinLabel")
        }
        LoginSecretBox {
            id: securityKeyPinBox
            objectName: "SecurityKeyPinBox"
            maximumLength: 63
            Accessible.name: Tr.get("LoginTexts.SecurityKeyPinLabel")
            text: panel.vm.fields.securityKeyPin
            onTextEdited: panel.vm.fields.securityKeyPin = text
        }
    }
    StyledText {
        classes: "secondary"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: panel.vm.factors.isWaitingForSecurityKey
        text: panel.vm.securityKeyWaitingText
    }
    LoginLink {
        visible: panel.vm.factors.canUseAuthenticator
        text: Tr.get("LoginTexts.UseAuthenticatorInstead")
        command: panel.vm.useAuthenticatorCommand
    }
    LoginLink {
        visible: panel.vm.factors.canUseEmailLink
        text: Tr.get("LoginTexts.UseEmailCodeInstead")
        command: panel.vm.useEmailLinkCommand
    }
    LoginLink {
        objectName: "noKeyLink"
        visible: !panel.vm.factors.isSecurityKeyOnly
        text: Tr.get("LoginTexts.NoKeyUseRecoveryCode")
        command: panel.vm.useRecoveryCodeCommand
    }
}
