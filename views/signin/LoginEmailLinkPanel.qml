import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The code received by e-mail, while the link sent with it is awaited.
LoginStepPanel {
    id: panel
    objectName: "emailLinkPanel"
    boxes: ({ [LoginFields.EmailCode]: emailCodeBox })

    LoginStepHeader {
        icon: "courriel"
        title: Tr.get("LoginTexts.EmailCodeTitle")
        line: Tr.get("LoginTexts.EmailCodeSent")
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        visible: panel.vm.factors.isWaitingForEmailLink
        StyledText {
            classes: "label"
            text: Tr.get("LoginTexts.EmailCodeLabel")
        }
        LoginCodeBox {
            id: emailCodeBox
            objectName: "EmailCodeBox"
            maximumLength: 16
            Accessible.name: Tr.get("LoginTexts.EmailCodeLabel")
            text: panel.vm.fields.emailCode
            onTextEdited: panel.vm.fields.emailCode = text
        }
    }
    StyledText {
        classes: "secondary small"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: Tr.get("LoginTexts.EmailCodeValidity")
    }
    LoginLink {
        visible: panel.vm.factors.isWaitingForEmailLink
        text: Tr.get("LoginTexts.SendNewCode")
        command: panel.vm.resendEmailCodeCommand
    }
    LoginLink {
        visible: panel.vm.factors.canUseSecurityKey
        text: Tr.get("LoginTexts.UseSecurityKeyInstead")
        command: panel.vm.useSecurityKeyInsteadCommand
    }
    LoginLink {
        visible: panel.vm.factors.canUseAuthenticator
        text: Tr.get("LoginTexts.UseAuthenticatorInstead")
        command: panel.vm.useAuthenticatorCommand
    }
    LoginLink {
        text: Tr.get("LoginTexts.NoMailboxUseRecoveryCode")
        command: panel.vm.useRecoveryCodeCommand
    }
}
