import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// Credentials: the login and the password.
LoginStepPanel {
    id: panel
    objectName: "credentialsPanel"
    spacing: 16
    boxes: ({ [LoginFields.Email]: emailBox, [LoginFields.Password]: passwordBox })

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
            text: panel.vm.fields.email
            onTextEdited: panel.vm.fields.email = text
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
            text: panel.vm.fields.password
            onTextEdited: panel.vm.fields.password = text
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
        visible: panel.vm.canRememberMe
        text: Tr.get("LoginTexts.RememberMe")
        checked: panel.vm.fields.rememberMe
        onToggled: panel.vm.fields.rememberMe = checked
    }
}
