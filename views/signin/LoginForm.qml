import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The sign-in page's form below its title, made for one model: the notice, the panel of the model's step,
// the error line, the offers, the buttons and the busy bar.
ColumnLayout {
    id: form
    required property LoginViewModel vm
    // The room the error line takes beyond the line kept for it while it is closed: none for a message of
    // one line.
    readonly property real errorRoom: errorBanner.visible ? Math.max(0, errorBanner.implicitHeight
                                                                        - closedError.implicitHeight) : 0
    spacing: 20

    // The panel of `step`.
    function panelOf(step) {
        switch (step) {
        case LoginSteps.TwoFactorCode:
            return "LoginTwoFactorCodePanel.qml"
        case LoginSteps.RecoveryCode:
            return "LoginRecoveryCodePanel.qml"
        case LoginSteps.EmailLink:
            return "LoginEmailLinkPanel.qml"
        case LoginSteps.SecurityKey:
            return "LoginSecurityKeyPanel.qml"
        case LoginSteps.TwoFactorSetup:
            return "LoginTwoFactorSetupPanel.qml"
        case LoginSteps.RecoveryCodes:
            return "LoginRecoveryCodesPanel.qml"
        }
        return "LoginCredentialsPanel.qml"
    }
    // Shows the panel of the model's step.
    function showStep() {
        const step = form.vm.steps.step
        const shown = stepPanel.item as LoginStepPanel
        if (shown && shown.step === step)
            return
        stepPanel.setSource(Qt.resolvedUrl(form.panelOf(step)), { "vm": form.vm, "step": step })
    }
    // The box of `field` on the panel shown; null when it has none.
    function boxOf(field) {
        const panel = stepPanel.item as LoginStepPanel
        return panel ? panel.boxes[field] ?? null : null
    }

    Component.onCompleted: showStep()
    Connections {
        target: form.vm.steps
        function onStepChanged() {
            form.showStep()
        }
    }

    LoginBanner {
        objectName: "informationBanner"
        classes: "alert"
        icon: "info"
        visible: form.vm.status.hasInformation
        message: form.vm.status.informationMessage
    }

    // The panel of the model's step, made for that model and that step alone.
    Loader {
        id: stepPanel
        objectName: "stepPanel"
        Layout.fillWidth: true
    }

    // The error line keeps the room of one line while it is closed, so that opening it does not move the
    // buttons below it; a longer message grows it.
    Item {
        objectName: "errorLine"
        Layout.fillWidth: true
        implicitHeight: errorBanner.visible ? errorBanner.implicitHeight : closedError.implicitHeight

        LoginBanner {
            id: errorBanner
            objectName: "errorBanner"
            width: parent.width
            classes: "alert danger"
            icon: "alerte"
            visible: form.vm.status.hasError
            message: form.vm.status.errorMessage
        }
        // Measures the line, never shown.
        LoginBanner {
            id: closedError
            width: parent.width
            classes: "alert danger"
            icon: "alerte"
            visible: false
            message: " "
        }
    }

    StyledButton {
        objectName: "setupOnPortal"
        Layout.fillWidth: true
        visible: form.vm.enrolment.showTwoFactorSetup
        text: Tr.get("LoginTexts.SetupOnPortal")
        enabled: form.vm.openTwoFactorSetupCommand.canExecute
        onClicked: form.vm.openTwoFactorSetupCommand.execute()
    }

    LoginLink {
        objectName: "forgetDirectoryLogin"
        visible: form.vm.status.showForgetDirectoryLogin
        text: Tr.get("LoginTexts.ForgetDirectoryLogin")
        command: form.vm.forgetDirectoryLoginCommand
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 0
        StyledButton {
            objectName: "backButton"
            classes: "ghost"
            visible: form.vm.steps.isCodeStep
            Layout.minimumHeight: 42
            Layout.rightMargin: 10
            enabled: form.vm.backToCredentialsCommand.canExecute
            onClicked: form.vm.backToCredentialsCommand.execute()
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
            font.pixelSize: Theme.palette.number("FontSize15")
            text: form.vm.submitLabel
            enabled: form.vm.submitCommand.canExecute
            onClicked: form.vm.submitCommand.execute()
        }
    }

    ColumnLayout {
        objectName: "securityKeySignIn"
        Layout.fillWidth: true
        spacing: 12
        visible: form.vm.showSecurityKeySignIn

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: 1
                color: Theme.palette.color("LineBrush")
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
                color: Theme.palette.color("LineBrush")
            }
        }
        StyledButton {
            objectName: "securityKeySignInButton"
            Layout.fillWidth: true
            Layout.minimumHeight: 42
            enabled: form.vm.signInWithSecurityKeyOnlyCommand.canExecute
            onClicked: form.vm.signInWithSecurityKeyOnlyCommand.execute()
            contentItem: LoginButtonLabel {
                spacing: 8
                centred: true
                icon: "cle"
                text: Tr.get("LoginTexts.SignInWithSecurityKey")
            }
        }
    }

    // The busy bar's room is kept while it is hidden: the form stays where it is when it appears.
    Item {
        Layout.fillWidth: true
        implicitHeight: busy.implicitHeight

        StyledBusyBar {
            id: busy
            objectName: "busyBar"
            width: parent.width
            visible: form.vm.status.isBusy
            // The runner moves on the render thread: a sign-in's answer builds the home page on the UI
            // thread (about a second the first time), and the bar keeps moving meanwhile.
            contentItem: Item {
                clip: true
                Rectangle {
                    width: parent.width / 3
                    height: parent.height
                    radius: 2
                    color: busy.themePalette.color("PrimaryBrush")
                    XAnimator on x {
                        running: busy.visible
                        loops: Animation.Infinite
                        from: -busy.availableWidth / 3
                        to: busy.width
                        duration: 1200
                    }
                }
            }
        }
    }
}
