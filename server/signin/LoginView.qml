import QtQuick
import QtQuick.Layouts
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
    // The step panels by the model's step numbers (LoginStep).
    readonly property var panels: ["LoginCredentialsPanel.qml", "LoginTwoFactorCodePanel.qml",
                                   "LoginRecoveryCodePanel.qml", "LoginEmailLinkPanel.qml",
                                   "LoginSecurityKeyPanel.qml", "LoginTwoFactorSetupPanel.qml",
                                   "LoginRecoveryCodesPanel.qml"]

    implicitWidth: 1200
    implicitHeight: 760

    // Shows the panel of the model's step, made for this model; none without a model.
    function showStep() {
        if (!root.vm) {
            stepPanel.source = ""
            return
        }
        const shown = stepPanel.item as LoginStepPanel
        if (shown && shown.vm === root.vm && shown.step === root.vm.step)
            return
        stepPanel.setSource(Qt.resolvedUrl(root.panels[root.vm.step]),
                            { "vm": root.vm, "step": root.vm.step })
    }
    // The focus moves after the pending bindings, layout and input of this turn, onto the box of the
    // panel that is shown by then; a field of another step, or a box hidden by then, leaves the focus
    // where it is.
    function requestFocus(field) {
        const box = root.boxOf(field)
        if (!box)
            return
        // Qt.callLater is a function of the global Qt object, which the linter of Qt 6.4 cannot tell from a
        // plain property.
        // qmllint disable type
        Qt.callLater(root.applyFocus, box)
        // qmllint enable type
    }
    // The box of `field` on the panel shown; null when it has none.
    function boxOf(field) {
        const panel = stepPanel.item as LoginStepPanel
        return panel ? panel.boxes[field] ?? null : null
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
        showStep()
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    Component.onCompleted: showStep()
    Window.onWindowChanged: {
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    Connections {
        target: root.vm
        function onFocusRequested(field) {
            root.requestFocus(field)
        }
        function onStepChanged() {
            root.showStep()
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

                    // The panel of the model's step, made for that model and that step alone.
                    Loader {
                        id: stepPanel
                        objectName: "stepPanel"
                        Layout.fillWidth: true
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
