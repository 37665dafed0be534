import QtQuick
import Tarnivex.Localization
import Tarnivex.SignIn

// The authenticator app's code, and the other factors the server allows.
LoginStepPanel {
    id: panel
    objectName: "twoFactorCodePanel"
    boxes: ({ [LoginFields.TwoFactorCode]: twoFactorCodeBox })

    LoginStepHeader {
        icon: "securite"
        title: Tr.get("LoginTexts.TwoFactorTitle")
        line: Tr.get("LoginTexts.TwoFactorCodeHint")
    }
    LoginCodeBox {
        id: twoFactorCodeBox
        objectName: "TwoFactorCodeBox"
        text: panel.vm.fields.twoFactorCode
        onTextEdited: panel.vm.fields.twoFactorCode = text
    }
    LoginLink {
        visible: panel.vm.factors.canUseSecurityKey
        text: Tr.get("LoginTexts.UseSecurityKeyInstead")
        command: panel.vm.useSecurityKeyInsteadCommand
    }
    LoginLink {
        visible: panel.vm.factors.canUseEmailLink
        text: Tr.get("LoginTexts.UseEmailCodeInstead")
        command: panel.vm.useEmailLinkCommand
    }
    LoginLink {
        text: Tr.get("LoginTexts.UseRecoveryCode")
        command: panel.vm.useRecoveryCodeCommand
    }
}
