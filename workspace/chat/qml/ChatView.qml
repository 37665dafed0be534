import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views
import Tarnivex.Workspace.Chat

// The chat panel: the two cameras on top while a camera is on, the messages and file rows in the middle
// (an empty state while there is none), and the composer at the bottom (error line, the customer's
// microphone, the message box with its send button, the microphone and camera toggles, the Files button
// and the hint). The content of the chat window and of the screen view's chat panel.
Item {
    id: view

    property ChatSessionViewModel chat: null
    readonly property var themePalette: Theme.palette

    objectName: "ChatView"

    ChatViewController {
        id: controller
        chat: view.chat
    }

    Rectangle {
        anchors.fill: parent
        color: view.themePalette.color("PageBrush")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The camera area.
        Rectangle {
            objectName: "CameraArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 241
            visible: view.chat !== null && view.chat.hasVideo
            color: "black"

            CameraView {
                objectName: "ClientCameraView"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 240
                picture: view.chat ? view.chat.clientCamera : null
                visible: view.chat !== null && view.chat.isClientCameraOn
                Accessible.name: Tr.get("ChatTexts.ClientCamera")
            }

            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 10
                spacing: 8
                visible: view.chat !== null && view.chat.isCameraOn

                Rectangle {
                    Layout.alignment: Qt.AlignBottom | Qt.AlignLeft
                    Layout.fillWidth: false
                    implicitWidth: badge.implicitWidth + 16
                    implicitHeight: badge.implicitHeight + 8
                    radius: 10
                    color: "#CC000000"

                    RowLayout {
                        id: badge
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle {
                            implicitWidth: 8
                            implicitHeight: 8
                            radius: 4
                            color: view.themePalette.color("DangerBrush")
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: Tr.get("ChatTexts.CameraOnBadge")
                            color: "white"
                            font.pixelSize: view.themePalette.number("FontSize12")
                            wrapMode: Text.Wrap
                            Layout.maximumWidth: 220
                        }
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Rectangle {
                    Layout.alignment: Qt.AlignBottom
                    implicitWidth: 120
                    implicitHeight: 90
                    radius: 8
                    clip: true
                    color: "black"
                    border.width: 1
                    border.color: view.themePalette.color("LineStrongBrush")

                    CameraView {
                        objectName: "OwnCameraView"
                        anchors.fill: parent
                        anchors.margins: 1
                        picture: view.chat ? view.chat.ownCamera : null
                        mirror: true
                        stretch: CameraView.UniformToFill
                        Accessible.name: Tr.get("ChatTexts.OwnCamera")
                    }
                }
            }
        }

        // The messages.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: scroller
                objectName: "Scroller"
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                // The list's margins above and below, inside its content, so that its end includes them.
                header: Item {
                    height: 10
                }
                footer: Item {
                    height: 10
                }
                clip: true
                spacing: 0
                boundsBehavior: Flickable.StopAtBounds
                model: view.chat ? view.chat.items : null
                ScrollBar.vertical: ScrollBar {}
                // Shown from its end: once per change of the rows, after the list has laid them out, and
                // while the technician has not scrolled away from the end, whenever the rows grow or the
                // list shrinks.
                property bool followsEnd: true
                onMovementEnded: scroller.followsEnd = scroller.atYEnd
                onCountChanged: {
                    scroller.followsEnd = true
                    scrollToEnd.restart()
                }
                onContentHeightChanged: if (scroller.followsEnd) scrollToEnd.restart()
                onHeightChanged: if (scroller.followsEnd) scrollToEnd.restart()
                Component.onCompleted: scrollToEnd.restart()

                Timer {
                    id: scrollToEnd
                    interval: 0
                    onTriggered: scroller.positionViewAtEnd()
                }

                delegate: ChatRow {
                    width: ListView.view.width
                }
            }

            ColumnLayout {
                objectName: "EmptyState"
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 12
                visible: view.chat === null || view.chat.isEmpty
                enabled: false

                StyledBorder {
                    classes: "tile"
                    Layout.alignment: Qt.AlignHCenter
                    LineIcon {
                        kind: "discussion"
                        size: 24
                        implicitWidth: 24
                        implicitHeight: 24
                        foreground: view.themePalette.color("MutedTextBrush")
                    }
                }
                StyledText {
                    classes: "secondary"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Tr.get("ChatTexts.EmptyHint")
                }
            }
        }

        // The composer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: composer.implicitHeight + 24
            color: view.themePalette.color("SurfaceBrush")

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: view.themePalette.color("LineBrush")
            }

            ColumnLayout {
                id: composer
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10

                StyledText {
                    objectName: "ErrorLine"
                    classes: "error small"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: view.chat ? view.chat.errorMessage : ""
                    visible: view.chat !== null && view.chat.hasError
                }

                RowLayout {
                    objectName: "ClientMicrophoneLine"
                    spacing: 6
                    visible: view.chat !== null && view.chat.isClientMicrophoneOn
                    LineIcon {
                        kind: "micro"
                        size: 15
                        implicitWidth: 15
                        implicitHeight: 15
                        foreground: view.themePalette.color("SuccessBrush")
                    }
                    StyledText {
                        classes: "small"
                        font.weight: 500
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: Tr.get("ChatTexts.ClientMicrophoneOn")
                    }
                }

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true

                    ScrollView {
                        Layout.fillWidth: true
                        Layout.maximumHeight: 120
                        Layout.preferredHeight: Math.min(120, draftBox.implicitHeight)

                        TextArea {
                            textFormat: TextEdit.PlainText
                            id: draftBox
                            objectName: "DraftBox"
                            wrapMode: TextEdit.Wrap
                            placeholderText: Tr.get("ChatTexts.MessagePlaceholder")
                            enabled: view.chat !== null && view.chat.canChat
                            text: view.chat ? view.chat.draft : ""
                            onTextChanged: {
                                if (view.chat && draftBox.text !== view.chat.draft)
                                    controller.editDraft(draftBox.text)
                            }
                            Keys.onReturnPressed: event => event.accepted = controller.enterPressed(event.modifiers)
                            Keys.onEnterPressed: event => event.accepted = controller.enterPressed(event.modifiers)
                        }
                    }

                    StyledButton {
                        objectName: "SendButton"
                        classes: "accent"
                        Layout.alignment: Qt.AlignBottom
                        enabled: view.chat !== null && view.chat.sendCommand.canExecute
                        onClicked: view.chat.sendCommand.execute()
                        StyledToolTipArea { text: Tr.get("ChatTexts.Send") }
                        contentItem: LineIcon {
                            kind: "envoyer"
                            size: 18
                            implicitWidth: 18
                            implicitHeight: 18
                            foreground: view.themePalette.color("OnPrimaryBrush")
                        }
                    }
                }

                RowLayout {
                    spacing: 8

                    ChatDeviceToggle {
                        objectName: "MicrophoneToggle"
                        command: view.chat ? view.chat.toggleMicrophoneCommand : null
                        on: view.chat !== null && view.chat.isMicrophoneOn
                        tip: view.chat ? view.chat.microphoneTip : ""
                        icon: view.chat ? view.chat.microphoneIcon : "micro-coupe"
                        label: view.chat ? view.chat.microphoneLabel : ""
                    }
                    ChatDeviceToggle {
                        objectName: "CameraToggle"
                        command: view.chat ? view.chat.toggleCameraCommand : null
                        on: view.chat !== null && view.chat.isCameraOn
                        tip: view.chat ? view.chat.cameraTip : ""
                        icon: view.chat ? view.chat.cameraIcon : "camera-coupee"
                        label: view.chat ? view.chat.cameraLabel : ""
                    }
                }

                Item {
                    implicitWidth: filesButton.implicitWidth
                    implicitHeight: filesButton.implicitHeight
                    Layout.alignment: Qt.AlignLeft

                    StyledButton {
                        id: filesButton
                        objectName: "FilesButton"
                        classes: "small"
                        enabled: view.chat !== null && view.chat.canSendFiles
                        onClicked: controller.openFiles(view.Window.window)
                        contentItem: ChatButtonLabel {
                            icon: "dossier"
                            text: Tr.get("FilesTexts.OpenFiles")
                        }
                    }
                    StyledToolTipArea { text: Tr.get("FilesTexts.OpenFilesTip") }
                }

                StyledText {
                    objectName: "HintLine"
                    classes: "secondary small"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: view.chat ? view.chat.hint : ""
                }
            }
        }
    }
}
