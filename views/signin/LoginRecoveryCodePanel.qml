import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// One recovery code, and the way back to the account's own second factor.
LoginStepPanel {
    id: panel
    objectName: "recoveryCodePanel"
    boxes: ({ [LoginFields.RecoveryCode]: recoveryCodeBox })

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
        font.family: Theme.palette.fontFamily("MonoFont")
        text: panel.vm.fields.recoveryCode
        onTextEdited: panel.vm.fields.recoveryCode = text
    }
    LoginLink {
        objectName: "alternativeFactorLink"
        text: panel.vm.alternativeFactorLabel
        command: panel.vm.useAlternativeFactorCommand
    }
}
