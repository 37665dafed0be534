import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Support

// The administrator credentials for one customer computer: who receives them, the technician's check
// with the customer, then domain, user and password, sealed for that computer by the model's sending.
// Modal to its owner; it closes on Cancel, after a sending that went through, or by the window manager.
StyledWindow {
    id: window

    required property AdminCredentialsViewModel viewModel
    // The window it belongs to; none centres it on the screen.
    property var owner: null
    readonly property var themePalette: Theme.palette

    title: Tr.get("ElevationTexts.Title")
    width: 460
    height: content.implicitHeight + 48
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    modality: Qt.WindowModal
    transientParent: owner
    x: owner ? owner.x + (owner.width - width) / 2 : (Screen.width - width) / 2
    y: owner ? owner.y + (owner.height - height) / 2 : (Screen.height - height) / 2

    Connections {
        target: window.viewModel
        function onClearPassword() {
            password.clear()
        }
        function onCloseRequested() {
            window.close()
        }
    }
    // Whatever closes the window, the typed password goes with it.
    onClosing: password.clear()

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            StyledBorder {
                classes: "tile"
                Layout.alignment: Qt.AlignTop
                LineIcon { kind: "securite"; size: 20 }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                StyledText {
                    classes: "heading"
                    text: Tr.get("ElevationTexts.Heading")
                    font.pixelSize: window.themePalette.number("FontSize17")
                }
                StyledText {
                    Layout.fillWidth: true
                    classes: "secondary small"
                    wrapMode: Text.Wrap
                    text: Tr.get("ElevationTexts.Intro")
                }
            }
        }

        StyledBorder {
            classes: "alert warning"
            Layout.fillWidth: true
            StyledText {
                width: parent.width
                wrapMode: Text.Wrap
                text: Tr.get("ElevationTexts.Warning")
            }
        }

        StyledBorder {
            classes: "card"
            Layout.fillWidth: true
            ColumnLayout {
                width: parent.width
                spacing: 8
                StyledText {
                    classes: "secondary small"
                    text: Tr.get("ElevationTexts.TargetLabel")
                }
                StyledText {
                    objectName: "Target"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.weight: 600
                    text: window.viewModel.targetDescription
                }
                StyledText {
                    objectName: "TargetWarning"
                    Layout.fillWidth: true
                    classes: "error"
                    wrapMode: Text.Wrap
                    visible: window.viewModel.hasTargetWarning
                    text: window.viewModel.targetWarning
                }
                StyledCheckBox {
                    id: verified
                    objectName: "Verified"
                    Layout.fillWidth: true
                    text: Tr.get("ElevationTexts.Verified")
                    checked: window.viewModel.verified
                    onToggled: window.viewModel.verified = checked
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            StyledText { text: Tr.get("ElevationTexts.DomainLabel") }
            StyledTextField {
                id: domain
                objectName: "Domain"
                Layout.fillWidth: true
                placeholderText: Tr.get("ElevationTexts.DomainPlaceholder")
                text: window.viewModel.domain
                onTextEdited: window.viewModel.domain = text
            }
            StyledText { text: Tr.get("ElevationTexts.UserLabel") }
            StyledTextField {
                id: user
                objectName: "User"
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: window.viewModel.user
                onTextEdited: window.viewModel.user = text
            }
            StyledText { text: Tr.get("ElevationTexts.PasswordLabel") }
            StyledTextField {
                id: password
                objectName: "Password"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onAccepted: submit.clicked()
            }
        }

        StyledText {
            objectName: "Status"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            classes: window.viewModel.isStatusError ? "error" : ""
            visible: window.viewModel.hasStatus
            text: window.viewModel.status
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            StyledButton {
                objectName: "Cancel"
                text: Tr.get("ElevationTexts.Cancel")
                onClicked: window.viewModel.cancel()
            }
            StyledButton {
                id: submit
                objectName: "Submit"
                classes: "accent"
                text: Tr.get("ElevationTexts.Send")
                enabled: window.viewModel.canSubmit
                onClicked: window.viewModel.send(password.text)
            }
        }
    }
}
