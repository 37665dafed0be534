import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The security-key prompt: the PIN where this console asks for it, then the touch.
LoginStepPanel {
    id: panel
    objectName: "securityKeyPanel"
    boxes: ({ 6: securityKeyPinBox })

    LoginStepHeader {
        icon: "cle"
        title: Tr.get("LoginTexts.SecurityKeyTitle")
        line: panel.vm.securityKeyHint
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        visible: panel.vm.asksSecurityKeyPin
        StyledText {
            classes: "label"
            text: Tr.get("LoginTexts.SecurityKeyPinLabel")
        }
        LoginSecretBox {
            id: securityKeyPinBox
            objectName: "SecurityKeyPinBox"
            maximumLength: 63
            Accessible.name: Tr.get("LoginTexts.SecurityKeyPinLabel")
            text: panel.vm.securityKeyPin
            onTextEdited: panel.vm.securityKeyPin = text
        }
    }
    StyledText {
        classes: "secondary"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: panel.vm.isWaitingForSecurityKey
        text: panel.vm.securityKeyWaitingText
    }
    LoginLink {
        visible: panel.vm.canUseAuthenticator
        text: Tr.get("LoginTexts.UseAuthenticatorInstead")
        command: panel.vm.useAuthenticatorCommand
    }
    LoginLink {
        visible: panel.vm.canUseEmailLink
        text: Tr.get("LoginTexts.UseEmailCodeInstead")
        command: panel.vm.useEmailLinkCommand
    }
    LoginLink {
        objectName: "noKeyLink"
        visible: !panel.vm.isSecurityKeyOnly
        text: Tr.get("LoginTexts.NoKeyUseRecoveryCode")
        command: panel.vm.useRecoveryCodeCommand
    }
}
