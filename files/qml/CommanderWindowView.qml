import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Core
import Tarnivex.Files
import Tarnivex.Localization
import Tarnivex.Themes

// The commander window of one support request: this computer on the left, the customer's on the right,
// the copy jobs and the function-key toolbar below, and the dialog layer over everything. The keys are the
// window controller's; closing goes through its question when copies run.
StyledWindow {
    id: window

    required property FileCommanderWindow controller
    readonly property FileCommanderViewModel commander: window.controller.commander
    readonly property CommanderDialog dialog: window.controller.dialog
    readonly property var themePalette: Theme.palette

    title: window.commander.title
    width: 1180
    height: 740
    minimumWidth: 760
    minimumHeight: 480
    onClosing: (close) => { close.accepted = window.controller.allowClose() }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
            FilePaneView {
                objectName: "LocalPane"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                pane: window.commander.local
                commander: window.commander
            }
            FilePaneView {
                objectName: "ClientPane"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                pane: window.commander.client
                commander: window.commander
            }
        }

        ListView {
            id: jobs
            objectName: "Jobs"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(230, contentHeight)
            visible: window.commander.hasJobs
            clip: true
            spacing: 8
            model: window.commander.jobs
            // The delegate is built in this file's context and reads the view by its id. qmllint 6.4 reports every id
            // read across a component boundary as unqualified (the pragma that marks a component as bound to its file,
            // ComponentBehavior, comes with Qt 6.5).
            // qmllint disable unqualified
            delegate: Rectangle {
                id: card
                required property CopyJobViewModel job
                width: jobs.width
                height: jobLayout.implicitHeight + 20
                radius: 8
                color: window.themePalette.color("SurfaceBrush")
                border.color: window.themePalette.color("LineBrush")

                GridLayout {
                    id: jobLayout
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 10
                    anchors.bottomMargin: 10
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 6
                    StyledText {
                        objectName: "JobTitle"
                        Layout.fillWidth: true
                        font.weight: Font.DemiBold
                        text: card.job.title
                        elide: Text.ElideRight
                        ControlTip { visible: titleHover.hovered; text: card.job.title }
                        HoverHandler { id: titleHover }
                    }
                    RowLayout {
                        Layout.rowSpan: 2
                        Layout.alignment: Qt.AlignTop
                        spacing: 6
                        StyledButton {
                            objectName: "JobCancel"
                            classes: "small"
                            text: Tr.get("FilesTexts.Cancel")
                            visible: card.job.isRunning
                            enabled: card.job.cancelCommand.canExecute
                            onClicked: card.job.cancelCommand.execute()
                        }
                        StyledButton {
                            id: dismissButton
                            objectName: "JobDismiss"
                            ControlTip { visible: dismissButton.hovered; text: Tr.get("FilesTexts.Dismiss") }
                            classes: "small icon"
                            visible: !card.job.isRunning
                            Accessible.name: Tr.get("FilesTexts.Dismiss")
                            contentItem: LineIcon { kind: "fermer"; size: 14; implicitWidth: 14; implicitHeight: 14 }
                            onClicked: card.job.dismissCommand.execute()
                        }
                    }
                    StyledText {
                        objectName: "JobDetails"
                        Layout.fillWidth: true
                        classes: "secondary small"
                        text: card.job.details
                        wrapMode: Text.Wrap
                    }
                    StyledBusyBar {
                        objectName: "JobProgress"
                        Layout.columnSpan: 2
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: card.job.progress
                        visible: card.job.isRunning
                    }
                    // Every failure line can be read (scrolled within the 90) and copied out.
                    Flickable {
                        id: failuresView
                        objectName: "JobFailures"
                        Layout.columnSpan: 2
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(90, failuresText.implicitHeight)
                        visible: card.job.hasFailures
                        clip: true
                        contentWidth: failuresView.width
                        contentHeight: failuresText.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        TextEdit {
                            id: failuresText
                            objectName: "JobFailuresText"
                            width: failuresView.width
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            color: window.themePalette.color("DangerBrush")
                            selectionColor: window.themePalette.color("PrimaryBrush")
                            selectedTextColor: window.themePalette.color("OnPrimaryBrush")
                            font.pixelSize: window.themePalette.number("FontSize12")
                            text: card.job.failures
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8
            StyledButton {
                id: renameButton
                objectName: "RenameButton"
                ControlTip { above: true; visible: renameButton.hovered; text: Tr.get("FilesTexts.RenameTip") }
                classes: "small"
                text: "F2 " + Tr.get("FilesTexts.Rename")
                contentItem: KeyLabel { key: "F2 "; label: Tr.get("FilesTexts.Rename") }
                onClicked: window.controller.rename()
            }
            StyledButton {
                id: copyButton
                objectName: "CopyButton"
                ControlTip { above: true; visible: copyButton.hovered; text: Tr.get("FilesTexts.CopyTip") }
                classes: "small accent"
                text: "F5 " + Tr.get("FilesTexts.Copy")
                contentItem: KeyLabel { key: "F5 "; label: Tr.get("FilesTexts.Copy") }
                onClicked: window.controller.copy()
            }
            StyledButton {
                id: moveButton
                objectName: "MoveButton"
                ControlTip { above: true; visible: moveButton.hovered; text: Tr.get("FilesTexts.MoveTip") }
                classes: "small"
                text: "F6 " + Tr.get("FilesTexts.Move")
                contentItem: KeyLabel { key: "F6 "; label: Tr.get("FilesTexts.Move") }
                onClicked: window.controller.move()
            }
            StyledButton {
                id: newFolderButton
                objectName: "NewFolderButton"
                ControlTip { above: true; visible: newFolderButton.hovered; text: Tr.get("FilesTexts.NewFolderTip") }
                classes: "small"
                text: "F7 " + Tr.get("FilesTexts.NewFolder")
                contentItem: KeyLabel { key: "F7 "; label: Tr.get("FilesTexts.NewFolder") }
                onClicked: window.controller.createFolder()
            }
            StyledButton {
                id: deleteButton
                objectName: "DeleteButton"
                ControlTip { above: true; visible: deleteButton.hovered; text: Tr.get("FilesTexts.DeleteTip") }
                classes: "small"
                text: "F8 " + Tr.get("FilesTexts.Delete")
                contentItem: KeyLabel { key: "F8 "; label: Tr.get("FilesTexts.Delete") }
                onClicked: window.controller.remove()
            }
            StyledText {
                classes: "secondary small"
                text: Tr.get("FilesTexts.KeysHint")
            }
        }
    }

    Item {
        objectName: "DialogLayer"
        anchors.fill: parent
        visible: window.dialog.shown

        Rectangle {
            anchors.fill: parent
            color: window.themePalette.color("PageBrush")
            opacity: 0.75
        }
        MouseArea {
            anchors.fill: parent
        }
        Rectangle {
            anchors.centerIn: parent
            width: 480
            height: dialogColumn.implicitHeight + 40
            radius: 8
            color: window.themePalette.color("SurfaceBrush")
            border.color: window.themePalette.color("LineBrush")

            ColumnLayout {
                id: dialogColumn
                anchors.fill: parent
                anchors.margins: 20
                spacing: 12
                StyledText {
                    objectName: "DialogTitle"
                    Layout.fillWidth: true
                    classes: "heading"
                    text: window.dialog.title
                    wrapMode: Text.Wrap
                }
                StyledText {
                    objectName: "DialogText"
                    Layout.fillWidth: true
                    text: window.dialog.body
                    visible: window.dialog.hasBody
                    wrapMode: Text.Wrap
                }
                StyledTextField {
                    id: input
                    objectName: "DialogInput"
                    Layout.fillWidth: true
                    visible: window.dialog.hasInput
                }
                StyledCheckBox {
                    id: forAll
                    objectName: "DialogForAll"
                    text: Tr.get("FilesTexts.ForAll")
                    visible: window.dialog.showForAll
                }
                Flow {
                    objectName: "DialogButtons"
                    Layout.alignment: Qt.AlignRight
                    spacing: 8
                    Repeater {
                        id: buttons
                        model: window.dialog.buttons
                        // The delegate is built in this file's context and reads the view by its id. qmllint 6.4 reports every id
                        // read across a component boundary as unqualified (the pragma that marks a component as bound to its file,
                        // ComponentBehavior, comes with Qt 6.5).
                        // qmllint disable unqualified
                        delegate: StyledButton {
                            id: dialogButton
                            required property int index
                            required property string modelData
                            objectName: "DialogButton" + dialogButton.index
                            classes: dialogButton.index === window.dialog.defaultIndex ? "small accent" : "small"
                            text: dialogButton.modelData
                            onClicked: window.dialog.answer(dialogButton.index)
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }

    Connections {
        target: window.dialog
        function onChanged() {
            if (!window.dialog.shown)
                return
            input.text = window.dialog.input
            forAll.checked = false
            if (window.dialog.hasInput) {
                input.forceActiveFocus()
                input.select(0, window.dialog.selectionEnd)
            } else {
                const button = buttons.itemAt(window.dialog.defaultIndex)
                if (button)
                    button.forceActiveFocus()
            }
        }
    }
}
