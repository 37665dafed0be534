import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// The organisation's access rules in a window of their own: the mode card, the message boxes, the groups
// with their editor, the new group and the default group. It only lays out and binds its model; it loads
// the model once it has opened and closes by its Close button.
StyledWindow {
    id: window

    required property DeviceAccessViewModel viewModel
    // The window it belongs to; none centres it on the screen.
    property var owner: null
    readonly property var themePalette: Theme.palette

    title: Tr.get("DeviceAccessTexts.Title")
    width: 980
    height: 720
    minimumWidth: 760
    minimumHeight: 520
    transientParent: owner
    x: owner ? owner.x + (owner.width - width) / 2 : (Screen.width - width) / 2
    y: owner ? owner.y + (owner.height - height) / 2 : (Screen.height - height) / 2

    // The rules load once the window has opened (not when it is built), and once only.
    property bool loadStarted: false
    function loadOnceOpen() {
        if (!window.visible || window.loadStarted || window.viewModel === null)
            return
        window.loadStarted = true
        window.viewModel.startLoad()
    }
    onVisibleChanged: window.loadOnceOpen()
    Component.onCompleted: window.loadOnceOpen()
    // A model that goes while the window is open (the home page left) takes the window's content along and
    // closes the window: nothing is left reading a model that is gone.
    onViewModelChanged: if (window.viewModel === null) window.close()

    // Built only while there is a model. The content is a component of this file and reads the window by
    // its id: qmllint 6.4 reports every id read across a component boundary as unqualified
    // (ComponentBehavior, the pragma that binds a component to its file, comes with Qt 6.5).
    // qmllint disable unqualified
    Loader {
        id: content
        anchors.fill: parent
        active: window.viewModel !== null
        sourceComponent: ColumnLayout {
            anchors.fill: parent
            anchors.margins: 22
            spacing: 0

            // Header.
            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                spacing: 14

                StyledBorder {
                    classes: "tile"
                    Layout.alignment: Qt.AlignTop
                    LineIcon {
                        id: headerIcon
                        anchors.centerIn: parent
                        Style.kind: "icon"
                        kind: "securite"
                        size: 20
                        implicitWidth: 20
                        implicitHeight: 20
                        foreground: headerIcon.Style.foreground
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    StyledText {
                        classes: "heading"
                        text: Tr.get("DeviceAccessTexts.Title")
                        font.pixelSize: window.themePalette.number("FontSize17")
                    }
                    StyledText {
                        Layout.fillWidth: true
                        classes: "secondary small"
                        wrapMode: Text.Wrap
                        text: Tr.get("DeviceAccessTexts.Intro")
                    }
                }
            }

            // Mode card.
            StyledBorder {
                classes: "card"
                Layout.fillWidth: true
                Layout.bottomMargin: 12

                ColumnLayout {
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            StyledText {
                                objectName: "ModeTitle"
                                text: window.viewModel.modeTitle
                                font.weight: 600
                            }
                            StyledText {
                                Layout.fillWidth: true
                                classes: "secondary small"
                                wrapMode: Text.Wrap
                                text: window.viewModel.modeDescription
                            }
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 8
                            visible: window.viewModel.canEdit
                            StyledButton {
                                objectName: "CancelModeButton"
                                classes: "small"
                                visible: window.viewModel.isModeConfirming
                                text: Tr.get("DeviceAccessTexts.Cancel")
                                onClicked: window.viewModel.cancelModeCommand.execute()
                            }
                            StyledButton {
                                objectName: "ModeButton"
                                classes: window.viewModel.restricted ? "small" : "small accent"
                                enabled: !window.viewModel.isBusy
                                text: window.viewModel.modeButtonLabel
                                onClicked: window.viewModel.toggleModeCommand.execute()
                            }
                        }
                    }
                    DeviceAccessBox {
                        objectName: "ModeWarning"
                        Layout.fillWidth: true
                        classes: "alert warning"
                        visible: window.viewModel.isModeConfirming
                        text: window.viewModel.modeConfirmation
                    }
                }
            }

            // Message boxes.
            DeviceAccessBox {
                objectName: "ReadOnlyBox"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                classes: "alert"
                visible: window.viewModel.isReadOnly
                text: Tr.get("DeviceAccessTexts.ReadOnly")
            }
            DeviceAccessBox {
                objectName: "ErrorBox"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                classes: "alert danger"
                visible: window.viewModel.hasError
                text: window.viewModel.errorMessage
            }
            DeviceAccessBox {
                objectName: "InfoBox"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                classes: "alert success"
                visible: window.viewModel.hasInfo
                text: window.viewModel.infoMessage
            }

            // Groups and the editor of the selected one.
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 18

                ColumnLayout {
                    Layout.preferredWidth: 280
                    Layout.maximumWidth: 280
                    Layout.fillHeight: true
                    spacing: 0

                    StyledText {
                        classes: "heading"
                        Layout.bottomMargin: 8
                        text: Tr.get("DeviceAccessTexts.Groups")
                    }
                    ListView {
                        id: groupList
                        objectName: "GroupList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: window.viewModel.groups
                        // The delegate is built by the list's own delegate model, in this file's context, so it
                        // reads the window by its id.
                        delegate: ItemDelegate {
                            id: groupLine
                            required property AccessGroupItem item
                            width: ListView.view.width
                            highlighted: window.viewModel.selectedGroup === groupLine.item
                            onClicked: window.viewModel.selectedGroup = groupLine.item
                            contentItem: ColumnLayout {
                                spacing: 2
                                StyledText {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 2
                                    Layout.topMargin: 4
                                    text: groupLine.item.name
                                    font.weight: 600
                                    elide: Text.ElideRight
                                }
                                StyledText {
                                    Layout.leftMargin: 2
                                    Layout.bottomMargin: 4
                                    classes: "secondary small"
                                    text: groupLine.item.summary
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        spacing: 8
                        enabled: window.viewModel.canEdit

                        StyledText {
                            classes: "heading"
                            text: Tr.get("DeviceAccessTexts.NewGroup")
                        }
                        StyledTextField {
                            objectName: "NewGroupName"
                            Layout.fillWidth: true
                            maximumLength: 100
                            placeholderText: Tr.get("DeviceAccessTexts.NewGroupPlaceholder")
                            text: window.viewModel.newGroupName
                            onTextEdited: window.viewModel.newGroupName = text
                        }
                        StyledCheckBox {
                            objectName: "NewGroupAllTechnicians"
                            text: Tr.get("DeviceAccessTexts.AllTechnicians")
                            checked: window.viewModel.newGroupAllTechnicians
                            onToggled: window.viewModel.newGroupAllTechnicians = checked
                        }
                        StyledButton {
                            id: createGroup
                            objectName: "CreateGroupButton"
                            Layout.fillWidth: true
                            enabled: !window.viewModel.isBusy
                            onClicked: window.viewModel.createGroupCommand.execute()
                            contentItem: RowLayout {
                                spacing: 6
                                Item { Layout.fillWidth: true }
                                LineIcon { kind: "ajouter"; size: 14; implicitWidth: 14; implicitHeight: 14; foreground: createGroup.Style.foreground }
                                StyledText { text: Tr.get("DeviceAccessTexts.Create") }
                                Item { Layout.fillWidth: true }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            implicitHeight: 1
                            color: window.themePalette.color("LineBrush")
                        }
                        StyledText {
                            classes: "heading"
                            text: Tr.get("DeviceAccessTexts.IntakeTitle")
                        }
                        StyledText {
                            Layout.fillWidth: true
                            classes: "secondary small"
                            wrapMode: Text.Wrap
                            text: Tr.get("DeviceAccessTexts.IntakeHint")
                        }
                        StyledComboBox {
                            id: intake
                            objectName: "IntakeChoice"
                            Layout.fillWidth: true
                            model: {
                                const choices = window.viewModel.intakeChoices
                                const labels = []
                                for (let i = 0; i < choices.count; ++i)
                                    labels.push(choices.get(i).label)
                                return labels
                            }
                            currentIndex: window.viewModel.selectedIntakeIndex
                            onActivated: index => window.viewModel.selectedIntakeIndex = index
                        }
                        StyledButton {
                            objectName: "SaveIntakeButton"
                            Layout.fillWidth: true
                            enabled: !window.viewModel.isBusy
                            text: Tr.get("DeviceAccessTexts.SaveIntake")
                            onClicked: window.viewModel.saveIntakeCommand.execute()
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    StyledText {
                        objectName: "NoGroupHint"
                        anchors.fill: parent
                        visible: !window.viewModel.hasEditor
                        classes: "secondary"
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: Tr.get("DeviceAccessTexts.NoGroupHint")
                    }

                    ColumnLayout {
                        id: editorPanel
                        objectName: "GroupEditorPanel"
                        readonly property GroupEditor editor: window.viewModel.editor
                        anchors.fill: parent
                        visible: window.viewModel.hasEditor
                        enabled: window.viewModel.canEdit
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            StyledTextField {
                                objectName: "GroupName"
                                Layout.fillWidth: true
                                maximumLength: 100
                                text: editorPanel.editor ? editorPanel.editor.name : ""
                                onTextEdited: if (editorPanel.editor) editorPanel.editor.name = text
                            }
                            StyledCheckBox {
                                objectName: "AllTechniciansFuture"
                                text: Tr.get("DeviceAccessTexts.AllTechniciansFuture")
                                checked: editorPanel.editor ? editorPanel.editor.allTechnicians : false
                                onToggled: if (editorPanel.editor) editorPanel.editor.allTechnicians = checked
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.topMargin: 12
                            spacing: 16

                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.preferredWidth: 1
                                spacing: 0
                                StyledText {
                                    classes: "heading"
                                    Layout.bottomMargin: 6
                                    text: Tr.get("DeviceAccessTexts.Devices")
                                }
                                DeviceAccessChecks {
                                    objectName: "DevicesCard"
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    checks: editorPanel.editor ? editorPanel.editor.devices : null
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.preferredWidth: 1
                                spacing: 0
                                StyledText {
                                    classes: "heading"
                                    Layout.bottomMargin: 6
                                    text: Tr.get("DeviceAccessTexts.Technicians")
                                }
                                StyledText {
                                    objectName: "AllTechniciansHint"
                                    Layout.fillWidth: true
                                    visible: editorPanel.editor ? editorPanel.editor.allTechnicians : false
                                    classes: "secondary small"
                                    wrapMode: Text.Wrap
                                    text: Tr.get("DeviceAccessTexts.AllTechniciansHint")
                                }
                                DeviceAccessChecks {
                                    objectName: "TechniciansCard"
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    visible: editorPanel.editor ? editorPanel.editor.hasMemberList : false
                                    checks: editorPanel.editor ? editorPanel.editor.technicians : null
                                }
                                Item {
                                    Layout.fillHeight: true
                                    visible: !(editorPanel.editor && editorPanel.editor.hasMemberList)
                                }
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 12
                            spacing: 10
                            DeviceAccessBox {
                                objectName: "LossBox"
                                Layout.fillWidth: true
                                classes: "alert warning"
                                visible: editorPanel.editor ? editorPanel.editor.hasLoss : false
                                text: editorPanel.editor ? editorPanel.editor.loss : ""
                            }
                            DeviceAccessBox {
                                objectName: "DeleteBox"
                                Layout.fillWidth: true
                                classes: "alert danger"
                                visible: editorPanel.editor ? editorPanel.editor.isDeleteConfirming : false
                                text: editorPanel.editor ? editorPanel.editor.deleteConfirmation : ""
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                StyledButton {
                                    id: deleteButton
                                    objectName: "DeleteGroupButton"
                                    text: editorPanel.editor ? editorPanel.editor.deleteLabel : ""
                                    onClicked: window.viewModel.deleteGroupCommand.execute()
                                    contentItem: StyledText {
                                        text: deleteButton.text
                                        color: window.themePalette.color("DangerBrush")
                                    }
                                }
                                Item { Layout.fillWidth: true }
                                StyledButton {
                                    objectName: "SaveGroupButton"
                                    classes: "accent"
                                    text: editorPanel.editor ? editorPanel.editor.saveLabel : ""
                                    onClicked: window.viewModel.saveGroupCommand.execute()
                                }
                            }
                        }
                    }
                }
            }

            // Footer.
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Item { Layout.fillWidth: true }
                StyledButton {
                    objectName: "CloseButton"
                    text: Tr.get("DeviceAccessTexts.Close")
                    onClicked: window.close()
                }
            }
        }
    }
    // qmllint enable unqualified
}
