import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Core
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// The layout of a screen view: the toolbar with its menus, the chat panel on the right and the video area
// with the screens, the overlay text, the customer's camera and the full-screen bar. The view (C++) owns
// the state; this file only lays out and binds.
Item {
    id: root

    required property ScreenViewerView view
    // The request's chat (none without a chat) and its two device commands (none once it has gone).
    readonly property ScreenChat chat: view.chat
    readonly property Command microphoneCommand: chat ? chat.toggleMicrophoneCommand : null
    readonly property Command cameraCommand: chat ? chat.toggleCameraCommand : null

    // The text colour of the side menu for the link dot's default state.
    function linkColour(palette: var, link: string): color {
        return link === "ok" ? palette.color("SuccessBrush")
             : link === "warning" ? palette.color("WarningBrush")
             : link === "failed" ? palette.color("DangerBrush")
             : palette.color("SideMutedBrush")
    }

    Rectangle {
        anchors.fill: parent
        color: "#FF000000"
    }

    Rectangle {
        id: toolbar
        objectName: "Toolbar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? toolbarGrid.implicitHeight + 14 + 1 : 0
        visible: !root.view.fullScreen
        color: Theme.palette.color("SideBrush")

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.palette.color("SideLineBrush")
        }

        ThemeScope {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 7
            anchors.bottomMargin: 8
            requestedThemeVariant: ThemeManager.sideVariant

            GridLayout {
                id: toolbarGrid
                anchors.fill: parent
                columns: 6
                columnSpacing: 6

                RowLayout {
                    id: menusPanel
                    objectName: "MenusPanel"
                    spacing: 2
                    Layout.alignment: Qt.AlignVCenter

                    Image {
                        source: Brand.markImage
                        sourceSize.height: 18
                        Layout.preferredHeight: 18
                        Layout.preferredWidth: 18
                        Layout.rightMargin: 8
                        fillMode: Image.PreserveAspectFit
                        Layout.alignment: Qt.AlignVCenter
                    }
                    StyledButton {
                        id: actionsMenuButton
                        objectName: "ActionsMenuButton"
                        classes: "tool menu"
                        Accessible.name: Tr.get("ScreenTexts.ActionsMenuName")
                        contentItem: ScreenToolContent {
                            text: Tr.get("ScreenTexts.ActionsMenu")
                            icon: "chevron-bas"
                            iconSize: 13
                            layoutDirection: Qt.RightToLeft
                        }
                        onClicked: actionsMenu.popup(actionsMenuButton, 0, actionsMenuButton.height)
                    }
                    StyledButton {
                        id: viewMenuButton
                        objectName: "ViewMenuButton"
                        classes: "tool menu"
                        Accessible.name: Tr.get("ScreenTexts.ViewMenuName")
                        contentItem: ScreenToolContent {
                            text: Tr.get("ScreenTexts.ViewMenu")
                            icon: "chevron-bas"
                            iconSize: 13
                            layoutDirection: Qt.RightToLeft
                        }
                        onClicked: viewMenu.popup(viewMenuButton, 0, viewMenuButton.height)
                    }
                    StyledButton {
                        id: communicationMenuButton
                        objectName: "CommunicationMenuButton"
                        classes: "tool menu"
                        Accessible.name: Tr.get("ScreenTexts.CommunicationMenuName")
                        contentItem: ScreenToolContent {
                            text: Tr.get("ScreenTexts.CommunicationMenu")
                            icon: "chevron-bas"
                            iconSize: 13
                            layoutDirection: Qt.RightToLeft
                        }
                        onClicked: communicationMenu.popup(communicationMenuButton, 0, communicationMenuButton.height)
                    }
                    StyledButton {
                        objectName: "FilesButton"
                        classes: "tool"
                        onClicked: root.view.openFiles()
                        contentItem: ScreenToolContent {
                            text: Tr.get("ScreenTexts.FilesMenu")
                            icon: "dossier"
                            iconSize: 15
                        }
                        ScreenTipArea { text: Tr.get("FilesTexts.OpenFilesTip") }
                    }
                }

                RowLayout {
                    spacing: 8
                    Layout.alignment: Qt.AlignVCenter
                    Layout.leftMargin: 10

                    Rectangle {
                        objectName: "LinkDot"
                        // The link state as the dot's class: "", "ok", "warning" or "failed".
                        readonly property string classes: root.view.controller.link
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: root.linkColour(Theme.palette, root.view.controller.link)
                        Layout.alignment: Qt.AlignVCenter
                    }
                    StyledButton {
                        objectName: "RetryButton"
                        classes: "tool accent"
                        visible: root.view.controller.retryVisible
                        onClicked: root.view.controller.retry()
                        contentItem: ScreenToolContent {
                            spacing: 8
                            text: Tr.get("ScreenTexts.Retry")
                            icon: "actualiser"
                        }
                    }
                    Item {
                        objectName: "RecordingBadge"
                        visible: root.view.recordingVisible
                        implicitWidth: badgeRow.implicitWidth
                        implicitHeight: badgeRow.implicitHeight
                        Layout.alignment: Qt.AlignVCenter
                        Accessible.name: Tr.get("ScreenTexts.RecordingTip")
                        RowLayout {
                            id: badgeRow
                            anchors.fill: parent
                            spacing: 6
                            Rectangle {
                                implicitWidth: 8
                                implicitHeight: 8
                                radius: 4
                                color: Theme.palette.color("DangerBrush")
                                Layout.alignment: Qt.AlignVCenter
                            }
                            StyledText {
                                text: Tr.get("ScreenTexts.Recording")
                                color: Theme.palette.color("SideTextBrush")
                                font.pixelSize: Theme.palette.number("FontSize13")
                                Layout.alignment: Qt.AlignVCenter
                            }
                        }
                        ScreenTipArea { text: Tr.get("ScreenTexts.RecordingTip") }
                    }
                    StyledButton {
                        objectName: "ClientCopyButton"
                        classes: "tool accent"
                        visible: root.view.clipboard.offerVisible
                        onClicked: root.view.clipboard.take()
                        Accessible.name: Tr.get("ScreenTexts.ClientCopyTake")
                        contentItem: ScreenToolContent {
                            spacing: 8
                            text: Tr.get("ScreenTexts.ClientCopyTake")
                            icon: "copier"
                        }
                        ClientCopyTip { clipboard: root.view.clipboard }
                    }
                }

                StyledText {
                    objectName: "StatusText"
                    text: root.view.controller.statusText
                    color: Theme.palette.color("SideTextBrush")
                    font.pixelSize: Theme.palette.number("FontSize13")
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    ScreenTipArea { text: root.view.controller.statusTip }
                }

                RowLayout {
                    spacing: 4
                    Layout.alignment: Qt.AlignVCenter

                    StyledComboBox {
                        objectName: "ScreenPicker"
                        Layout.minimumWidth: 170
                        visible: root.view.pickerVisible
                        model: root.view.pickerEntries
                        textRole: "label"
                        currentIndex: root.view.pickerIndex
                        onActivated: index => root.view.pick(index)
                        ScreenTipArea { text: Tr.get("ScreenTexts.ScreenPickerTip") }
                    }
                    StyledButton {
                        objectName: "DetachButton"
                        classes: "tool icon"
                        visible: root.view.detachVisible
                        Accessible.name: Tr.get("ScreenTexts.Detach")
                        contentItem: ScreenToolContent { icon: "detacher" }
                        onClicked: root.view.detachSelected()
                        ScreenTipArea { text: Tr.get("ScreenTexts.DetachTip") }
                    }
                }

                RowLayout {
                    id: toolGroup
                    spacing: 2
                    Layout.alignment: Qt.AlignVCenter

                    ScreenToolSeparator {}
                    StyledToggleButton {
                        objectName: "InputBox"
                        classes: "tool icon"
                        checked: root.view.inputOn
                        onToggled: root.view.inputOn = checked
                        Accessible.name: Tr.get("ScreenTexts.Input")
                        contentItem: ScreenToolContent { icon: root.view.inputIcon; iconName: "InputIcon" }
                        ScreenTipArea { text: root.view.inputTip }
                    }
                    // Annotations: after the control toggle, shown while the agent takes them.
                    StyledToggleButton {
                        objectName: "AnnotateToggle"
                        classes: "tool icon"
                        visible: root.view.annotationsAvailable
                        checked: root.view.annotating
                        onToggled: root.view.setAnnotating(checked)
                        Accessible.name: Tr.get("AnnotationTexts.Annotate")
                        contentItem: ScreenToolContent { icon: "crayon" }
                        ScreenTipArea { text: Tr.get("AnnotationTexts.AnnotateTip") }
                    }
                    StyledButton {
                        id: audioButton
                        objectName: "AudioButton"
                        classes: "tool icon"
                        Accessible.name: Tr.get("ScreenTexts.ClientAudio")
                        contentItem: ScreenToolContent { icon: root.view.audioIcon; iconName: "AudioIcon" }
                        onClicked: audioPopup.open()
                        ScreenTipArea { text: root.view.audioTip }

                        Popup {
                            id: audioPopup
                            y: audioButton.height
                            x: audioButton.width - width
                            // The content's margin of 4 inside the flyout's padding of 12.
                            padding: 16
                            background: Rectangle {
                                color: Theme.palette.color("MenuFlyoutPresenterBackground")
                                border.color: Theme.palette.color("MenuFlyoutPresenterBorderBrush")
                                radius: Theme.palette.number("OverlayCornerRadius")
                            }
                            contentItem: ColumnLayout {
                                width: 290
                                spacing: 14
                                StyledSwitch {
                                    objectName: "AudioSwitch"
                                    checked: root.view.audioOn
                                    onToggled: root.view.audioOn = checked
                                    text: checked ? Tr.get("ScreenTexts.AudioOn") : Tr.get("ScreenTexts.AudioOff")
                                }
                                GridLayout {
                                    columns: 3
                                    columnSpacing: 10
                                    LineIcon {
                                        objectName: "VolumeIcon"
                                        kind: root.view.audioIcon
                                        size: 16
                                        implicitWidth: 16
                                        implicitHeight: 16
                                        Layout.alignment: Qt.AlignVCenter
                                    }
                                    Slider {
                                        objectName: "VolumeSlider"
                                        from: 0
                                        to: 100
                                        value: root.view.volume
                                        // Arrows step by 5, Page Up and Page Down by 10.
                                        stepSize: 5
                                        enabled: root.view.audioOn
                                        onMoved: root.view.volume = value
                                        Keys.onPressed: event => {
                                            if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                                                root.view.volume = Math.max(0, Math.min(100, value + (event.key === Qt.Key_PageUp ? 10 : -10)))
                                                event.accepted = true
                                            }
                                        }
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignVCenter
                                    }
                                    StyledText {
                                        objectName: "VolumeLabel"
                                        text: root.view.volumeLabel
                                        font.weight: Font.Medium
                                        horizontalAlignment: Text.AlignRight
                                        Layout.preferredWidth: 48
                                        Layout.alignment: Qt.AlignVCenter
                                    }
                                }
                                StyledText {
                                    classes: "secondary small"
                                    text: Tr.get("ScreenTexts.AudioNote")
                                    wrapMode: Text.Wrap
                                    Layout.preferredWidth: 290
                                }
                            }
                        }
                    }
                    StyledToggleButton {
                        objectName: "MicrophoneButton"
                        classes: "tool icon"
                        enabled: root.microphoneCommand ? root.microphoneCommand.canExecute : false
                        checked: root.chat ? root.chat.isMicrophoneOn : false
                        onClicked: {
                            checked = Qt.binding(() => root.chat ? root.chat.isMicrophoneOn : false)
                            if (root.microphoneCommand)
                                root.microphoneCommand.execute()
                        }
                        Accessible.name: Tr.get("ScreenTexts.Microphone")
                        contentItem: ScreenToolContent { icon: root.chat ? root.chat.microphoneIcon : "micro" }
                        ScreenTipArea { text: root.chat ? root.chat.microphoneTip : "" }
                    }
                    StyledToggleButton {
                        objectName: "CameraButton"
                        classes: "tool icon"
                        enabled: root.cameraCommand ? root.cameraCommand.canExecute : false
                        checked: root.chat ? root.chat.isCameraOn : false
                        onClicked: {
                            checked = Qt.binding(() => root.chat ? root.chat.isCameraOn : false)
                            if (root.cameraCommand)
                                root.cameraCommand.execute()
                        }
                        Accessible.name: Tr.get("ScreenTexts.Camera")
                        contentItem: ScreenToolContent { icon: root.chat ? root.chat.cameraIcon : "camera" }
                        ScreenTipArea { text: root.chat ? root.chat.cameraTip : "" }
                    }
                    StyledToggleButton {
                        id: chatToggle
                        objectName: "ChatToggle"
                        classes: "tool icon"
                        checked: false
                        onCheckedChanged: root.view.chatToggled(checked)
                        Accessible.name: Tr.get("ScreenTexts.Chat")
                        contentItem: RowLayout {
                            spacing: 6
                            ScreenToolContent { icon: "discussion" }
                            StyledBorder {
                                objectName: "ChatUnreadBadge"
                                classes: "count"
                                visible: root.chat ? root.chat.hasUnread : false
                                StyledText { text: root.chat ? root.chat.unreadLabel : "" }
                            }
                        }
                        ScreenTipArea { text: Tr.get("ScreenTexts.ChatTip") }
                    }
                    StyledButton {
                        objectName: "FullScreenButton"
                        classes: "tool icon"
                        Accessible.name: Tr.get("ScreenTexts.FullScreen")
                        contentItem: ScreenToolContent { icon: "plein-ecran" }
                        onClicked: root.view.enterFullScreen()
                        ScreenTipArea { text: Tr.get("ScreenTexts.FullScreen") }
                    }
                    ScreenToolSeparator {}
                }

                ScreenStopButton {
                    objectName: "CloseButton"
                    Accessible.name: Tr.get("ScreenTexts.CloseScreen")
                    contentItem: ScreenToolContent {
                        iconSize: 15
                        icon: "fermer"
                        text: Tr.get("ScreenTexts.Close")
                        textColour: "#FFFFFFFF"
                    }
                    onClicked: root.view.close()
                    ScreenTipArea { text: Tr.get("ScreenTexts.CloseTip") }
                }
            }
        }

        // The restart confirmation, opened below the menus strip by the view's code.
        // The view opens and closes it; a close by Escape or a click outside is the cancel.
        Connections {
            target: root.view.actions
            function onRestartConfirmationOpenChanged() {
                if (root.view.actions.restartConfirmationOpen)
                    restartConfirmation.open()
                else
                    restartConfirmation.close()
            }
        }
        Popup {
            id: restartConfirmation
            objectName: "RestartConfirmation"
            onClosed: root.view.cancelRestart()
            x: 12
            y: toolbar.height
            // The content's margin of 4 inside the flyout's padding of 12.
            padding: 16
            background: Rectangle {
                color: Theme.palette.color("MenuFlyoutPresenterBackground")
                border.color: Theme.palette.color("MenuFlyoutPresenterBorderBrush")
                radius: Theme.palette.number("OverlayCornerRadius")
            }
            contentItem: ColumnLayout {
                width: 360
                spacing: 10
                StyledText {
                    text: Tr.get("ScreenTexts.RestartConfirmTitle")
                    font.weight: Font.DemiBold
                }
                StyledText {
                    classes: "secondary small"
                    text: Tr.get("ScreenTexts.RestartConfirmText")
                    wrapMode: Text.Wrap
                    Layout.preferredWidth: 360
                }
                StyledText {
                    objectName: "RestartError"
                    classes: "small"
                    visible: text.length > 0
                    text: root.view.actions.restartError
                    wrapMode: Text.Wrap
                    color: Theme.palette.color("DangerBrush")
                    Layout.preferredWidth: 360
                }
                RowLayout {
                    spacing: 8
                    Layout.alignment: Qt.AlignRight
                    StyledButton {
                        objectName: "RestartCancelButton"
                        text: Tr.get("ScreenTexts.Cancel")
                        onClicked: root.view.cancelRestart()
                    }
                    StyledButton {
                        objectName: "RestartConfirmButton"
                        classes: "accent"
                        enabled: root.view.actions.restartConfirmEnabled
                        text: Tr.get("ScreenTexts.Restart")
                        onClicked: root.view.confirmRestart()
                    }
                }
            }
        }
    }

    StyledMenu {
        id: actionsMenu
        objectName: "ActionsMenu"
        // The entries of its submenus.
        delegate: ScreenMenuItem {}
        // The paste text and the hand-over state are read afresh at each opening.
        onAboutToShow: {
            root.view.actionsMenuOpening()
            root.view.handOver.rebuild()
        }
        Component.onCompleted: {
            if (!root.view.handOver.available)
                return
            for (let i = 0; i < actionsMenu.count; ++i) {
                if (actionsMenu.itemAt(i).objectName === "MenuComputerInfo") {
                    actionsMenu.insertMenu(i + 1, transferMenu)
                    return
                }
            }
        }

        ScreenMenuItem {
            objectName: "MenuInput"
            checkable: true
            checked: root.view.inputOn
            onToggled: {
                root.view.inputOn = checked
                checked = Qt.binding(() => root.view.inputOn)
            }
            text: Tr.get("ScreenTexts.Input")
            tip: root.view.inputMenuTip
        }
        ScreenMenuItem {
            objectName: "MenuAnnotate"
            checkable: true
            visible: root.view.annotationsAvailable
            checked: root.view.annotating
            onTriggered: root.view.toggleAnnotating()
            text: Tr.get("AnnotationTexts.Annotate")
            tip: Tr.get("AnnotationTexts.AnnotateTip")
        }
        StyledMenuSeparator {}
        StyledMenu {
            objectName: "SendKeysMenu"
            title: Tr.get("ScreenTexts.SendKeys")
            ScreenMenuItem {
                objectName: "KeyWindows"
                text: root.view.linuxAgent ? Tr.get("ScreenTexts.KeySuper") : Tr.get("ScreenTexts.KeyWindows")
                onTriggered: root.view.sendKeys(objectName)
            }
            ScreenMenuItem {
                objectName: "KeyDesktop"
                visible: !root.view.linuxAgent
                text: Tr.get("ScreenTexts.KeyDesktop")
                onTriggered: root.view.sendKeys(objectName)
            }
            ScreenMenuItem {
                objectName: "KeyRun"
                visible: !root.view.linuxAgent
                text: Tr.get("ScreenTexts.KeyRun")
                onTriggered: root.view.sendKeys(objectName)
            }
            ScreenMenuItem {
                objectName: "KeyExplorer"
                visible: !root.view.linuxAgent
                text: Tr.get("ScreenTexts.KeyExplorer")
                onTriggered: root.view.sendKeys(objectName)
            }
            ScreenMenuItem {
                objectName: "KeyAltTab"
                text: Tr.get("ScreenTexts.KeyAltTab")
                onTriggered: root.view.sendKeys(objectName)
            }
            ScreenMenuItem {
                objectName: "KeyTaskManager"
                visible: !root.view.linuxAgent
                text: Tr.get("ScreenTexts.KeyTaskManager")
                onTriggered: root.view.sendKeys(objectName)
            }
            StyledMenuSeparator {
                objectName: "SecureAttentionSeparator"
                visible: root.view.hasSecureAttention
                height: visible ? implicitHeight : 0
            }
            ScreenMenuItem {
                objectName: "MenuSecureAttention"
                visible: root.view.hasSecureAttention
                enabled: root.view.actions.secureAttentionEnabled
                onTriggered: root.view.secureAttention()
                text: Tr.get("ScreenTexts.SecureAttention")
                gesture: "Ctrl+Alt+End"
                tip: Tr.get("ScreenTexts.SecureAttentionTip")
            }
        }
        ScreenMenuItem {
            objectName: "KeyPasteText"
            enabled: root.view.actions.pasteEnabled
            text: root.view.actions.pasteCaption.length > 0 ? root.view.actions.pasteCaption : Tr.get("ScreenTexts.PasteKeystrokes")
            onTriggered: root.view.pasteText()
            tip: Tr.get("ScreenTexts.PasteKeystrokesTip")
        }
        ScreenMenuItem {
            objectName: "MenuWakeDisplay"
            text: Tr.get("ScreenTexts.WakeDisplay")
            tip: Tr.get("ScreenTexts.WakeDisplayTip")
            onTriggered: root.view.wakeDisplay()
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuComputerInfo"
            visible: root.view.hasComputerInfo
            onTriggered: root.view.showComputerInfo()
            text: Tr.get("ScreenTexts.ComputerInfo")
            tip: Tr.get("ScreenTexts.ComputerInfoTip")
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuLock"
            visible: root.view.hasLock
            enabled: root.view.actions.lockEnabled
            onTriggered: root.view.lock()
            text: Tr.get("ScreenTexts.Lock")
            tip: Tr.get("ScreenTexts.LockTip")
        }
        ScreenMenuItem {
            objectName: "MenuRestart"
            visible: root.view.hasRestart
            onTriggered: root.view.openRestartConfirmation()
            text: Tr.get("ScreenTexts.RestartMenu")
            tip: Tr.get("ScreenTexts.RestartMenuTip")
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuClose"
            text: Tr.get("ScreenTexts.CloseScreen")
            tip: Tr.get("ScreenTexts.CloseScreenMenuTip")
            onTriggered: root.view.close()
        }
    }

    // The hand-over submenu, placed after MenuComputerInfo only for a request that can be handed over.
    // Declared after the menu that holds it: objects of one parent go in the order they are declared, and
    // the holding menu, on its way, still reaches the submenus it holds.
    HandOverSubmenu {
        id: transferMenu
        objectName: "MenuTransfer"
        handOver: root.view.handOver
    }

    StyledMenu {
        id: viewMenu
        objectName: "ViewMenu"
        // The entries of its submenus; a submenu it does not offer now (one screen, no known resolutions)
        // is hidden, not shown disabled.
        delegate: ScreenMenuItem {
            visible: subMenu === null || subMenu.enabled
        }
        onAboutToShow: root.view.viewMenuOpening()

        StyledMenu {
            id: screensMenu
            objectName: "MenuScreens"
            title: Tr.get("ScreenTexts.ScreenMenu")
            enabled: root.view.screensMenu.count > 1

            // The delegate is built by the instantiator in this file's context and reads the view through
            // the root's id (qmllint 6.4 reports such reads across a component boundary as unqualified).
            // qmllint disable unqualified
            Instantiator {
                model: root.view.screensMenu
                delegate: ScreenMenuItem {
                    required property string label
                    required property int index
                    objectName: "ScreenEntry" + index
                    checkable: true
                    checked: index === root.view.pickerIndex
                    text: label
                    onTriggered: root.view.pick(index)
                }
                onObjectAdded: (index, object) => screensMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => screensMenu.removeItem(object)
            }
            // qmllint enable unqualified
        }
        ScreenMenuItem {
            objectName: "MenuDetach"
            enabled: root.view.detachVisible
            text: Tr.get("ScreenTexts.Detach")
            tip: Tr.get("ScreenTexts.DetachMenuTip")
            onTriggered: root.view.detachSelected()
        }
        ScreenMenuItem {
            objectName: "MenuRefresh"
            text: Tr.get("ScreenTexts.Refresh")
            tip: Tr.get("ScreenTexts.RefreshTip")
            onTriggered: root.view.refreshScreen()
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuFitWindow"
            checkable: true
            checked: !root.view.sharedActualSize
            text: Tr.get("ScreenTexts.FitWindow")
            tip: Tr.get("ScreenTexts.FitWindowTip")
            onTriggered: {
                root.view.setActualSize(false)
                checked = Qt.binding(() => !root.view.sharedActualSize)
            }
        }
        ScreenMenuItem {
            objectName: "MenuActualSize"
            checkable: true
            checked: root.view.sharedActualSize
            text: Tr.get("ScreenTexts.ActualSize")
            tip: Tr.get("ScreenTexts.ActualSizeTip")
            onTriggered: {
                root.view.setActualSize(true)
                checked = Qt.binding(() => root.view.sharedActualSize)
            }
        }
        StyledMenu {
            id: resolutionMenu
            objectName: "MenuResolution"
            // The entries of its submenus.
            delegate: ScreenMenuItem {}
            title: Tr.get("ResolutionTexts.Menu")
            // Hidden (its entry in the View menu follows) while there is nothing to choose.
            enabled: root.view.resolutionVisible

            // The entries are built in this file's context and read the view through the root's id
            // (qmllint 6.4 reports such reads across a component boundary as unqualified).
            // qmllint disable unqualified
            Instantiator {
                model: root.view.resolutionEntries
                delegate: ResolutionMenuEntry {
                    view: root.view
                }
                onObjectAdded: (index, object) => resolutionMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => resolutionMenu.removeItem(object)
            }
            Instantiator {
                model: root.view.resolutionGroups
                delegate: StyledMenu {
                    id: group
                    required property string heading
                    required property ResolutionEntriesModel entries
                    title: heading
                    Instantiator {
                        model: group.entries
                        delegate: ResolutionMenuEntry {
                            view: root.view
                        }
                        onObjectAdded: (index, object) => group.insertItem(index, object)
                        onObjectRemoved: (index, object) => group.removeItem(object)
                    }
                }
                onObjectAdded: (index, object) => resolutionMenu.insertMenu(index, object)
                onObjectRemoved: (index, object) => resolutionMenu.removeMenu(object)
            }
            // qmllint enable unqualified
        }
        StyledMenu {
            objectName: "MenuQuality"
            title: Tr.get("ScreenTexts.Quality")
            ActionGroup { id: qualityGroup; exclusive: true }
            ScreenMenuItem {
                objectName: "MenuQualityAutomatic"
                checkable: true
                checked: root.view.quality === 0
                onTriggered: {
                    root.view.setQuality(0)
                    checked = Qt.binding(() => root.view.quality === 0)
                }
                ActionGroup.group: qualityGroup
                text: Tr.get("ScreenTexts.QualityAutomatic")
                tip: Tr.get("ScreenTexts.QualityAutomaticTip")
            }
            ScreenMenuItem {
                objectName: "MenuQualitySpeed"
                checkable: true
                checked: root.view.quality === 1
                onTriggered: {
                    root.view.setQuality(1)
                    checked = Qt.binding(() => root.view.quality === 1)
                }
                ActionGroup.group: qualityGroup
                text: Tr.get("ScreenTexts.QualitySpeed")
                tip: Tr.get("ScreenTexts.QualitySpeedTip")
            }
            ScreenMenuItem {
                objectName: "MenuQualityQuality"
                checkable: true
                checked: root.view.quality === 2
                onTriggered: {
                    root.view.setQuality(2)
                    checked = Qt.binding(() => root.view.quality === 2)
                }
                ActionGroup.group: qualityGroup
                text: Tr.get("ScreenTexts.QualityQuality")
                tip: Tr.get("ScreenTexts.QualityQualityTip")
            }
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuBackground"
            checkable: true
            visible: root.view.backgroundVisible
            checked: root.view.plainBackground
            onTriggered: {
                root.view.togglePlainBackground()
                checked = Qt.binding(() => root.view.plainBackground)
            }
            text: Tr.get("ScreenTexts.PlainBackground")
            tip: Tr.get("ScreenTexts.PlainBackgroundTip")
        }
        ScreenMenuItem {
            objectName: "MenuFullScreen"
            text: Tr.get("ScreenTexts.FullScreen")
            onTriggered: root.view.enterFullScreen()
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuCaptureSave"
            text: Tr.get("ScreenTexts.CaptureSave")
            tip: Tr.get("ScreenTexts.CaptureSaveTip")
            enabled: root.view.captureAvailable
            onTriggered: root.view.saveCapture()
        }
        ScreenMenuItem {
            objectName: "MenuCaptureCopy"
            text: Tr.get("ScreenTexts.CaptureCopy")
            tip: Tr.get("ScreenTexts.CaptureCopyTip")
            enabled: root.view.captureAvailable
            onTriggered: root.view.copyCapture()
        }
    }

    StyledMenu {
        id: communicationMenu
        objectName: "CommunicationMenu"
        onAboutToShow: root.view.communicationMenuOpening()

        ScreenMenuItem {
            objectName: "MenuChat"
            checkable: true
            checked: chatToggle.checked
            onToggled: {
                chatToggle.checked = checked
                checked = Qt.binding(() => chatToggle.checked)
            }
            text: Tr.get("ScreenTexts.Chat")
        }
        ScreenMenuItem {
            objectName: "MenuMicrophone"
            checkable: true
            enabled: root.chat ? root.chat.hasVoice : false
            checked: root.chat ? root.chat.isMicrophoneOn : false
            onTriggered: {
                checked = Qt.binding(() => root.chat ? root.chat.isMicrophoneOn : false)
                if (root.microphoneCommand && root.microphoneCommand.canExecute)
                    root.microphoneCommand.execute()
            }
            text: Tr.get("ScreenTexts.Microphone")
        }
        ScreenMenuItem {
            objectName: "MenuCamera"
            checkable: true
            enabled: root.cameraCommand ? root.cameraCommand.canExecute : false
            checked: root.chat ? root.chat.isCameraOn : false
            onTriggered: {
                checked = Qt.binding(() => root.chat ? root.chat.isCameraOn : false)
                if (root.cameraCommand && root.cameraCommand.canExecute)
                    root.cameraCommand.execute()
            }
            text: Tr.get("ScreenTexts.Camera")
        }
        ScreenMenuItem {
            objectName: "MenuClientCamera"
            checkable: true
            enabled: root.view.clientCameraOn
            checked: root.view.clientCameraVisible
            onTriggered: {
                root.view.toggleClientCamera()
                checked = Qt.binding(() => root.view.clientCameraVisible)
            }
            text: Tr.get("ScreenTexts.ClientCameraThumbnail")
            tip: Tr.get("ScreenTexts.ClientCameraThumbnailTip")
        }
        StyledMenuSeparator {}
        ScreenMenuItem {
            objectName: "MenuAudio"
            checkable: true
            checked: root.view.audioOn
            onTriggered: {
                root.view.audioOn = !root.view.audioOn
                checked = Qt.binding(() => root.view.audioOn)
            }
            text: Tr.get("ScreenTexts.ClientAudio")
            tip: Tr.get("ScreenTexts.ClientAudioMenuTip")
        }
        ScreenMenuItem {
            objectName: "MenuVolume"
            text: Tr.get("ScreenTexts.Volume")
            onTriggered: audioPopup.open()
        }
    }

    Rectangle {
        id: chatPanel
        objectName: "ChatPanel"
        anchors.top: toolbar.bottom
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 380
        visible: chatToggle.checked
        color: Theme.palette.color("PageBrush")

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.palette.color("LineBrush")
        }
        // The chat view of the request's chat session goes here.
        Item {
            objectName: "Chat"
            anchors.fill: parent
            anchors.leftMargin: 1
        }
    }

    Rectangle {
        id: videoHost
        objectName: "VideoHost"
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.right: chatPanel.visible ? chatPanel.left : parent.right
        color: "#FF000000"

        // A smaller area pulls the customer's camera back inside.
        onWidthChanged: root.view.moveClientCamera(root.view.cameraOffset.x, root.view.cameraOffset.y)
        onHeightChanged: root.view.moveClientCamera(root.view.cameraOffset.x, root.view.cameraOffset.y)

        // Full screen: the pointer at the top edge brings the floating bar back.
        HoverHandler {
            onPointChanged: root.view.hostPointerMoved(point.position.y, floatingBar.y + floatingBar.height)
        }

        Flickable {
            id: screenScroll
            objectName: "ScreenScroll"
            anchors.fill: parent
            clip: true
            interactive: root.view.actualSize
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: root.view.actualSize ? Math.max(width, screenArea.implicitWidth) : width
            contentHeight: root.view.actualSize ? Math.max(height, screenArea.implicitHeight) : height
            ScrollBar.horizontal: ScrollBar { policy: root.view.actualSize ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            ScrollBar.vertical: ScrollBar { policy: root.view.actualSize ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            ScreensPanel {
                id: screenArea
                objectName: "ScreenArea"
                width: screenScroll.contentWidth
                height: screenScroll.contentHeight
            }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "Overlay"
            anchors.centerIn: parent
            width: Math.min(520, parent.width)
            visible: root.view.controller.overlayVisible
            text: root.view.controller.overlayText
            color: "#FFFFFFFF"
            font.pixelSize: Theme.palette.number("FontSize16")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        // The annotation tools, while annotating.
        AnnotationBar {
            annotations: root.view.annotations
            visible: root.view.annotating
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            z: 2
        }

        Rectangle {
            objectName: "ClientCameraThumbnail"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 16
            anchors.bottomMargin: 16
            width: 224
            height: 168
            radius: 10
            clip: true
            visible: root.view.clientCameraVisible
            // Dragged by the technician anywhere within the video area.
            transform: Translate { x: root.view.cameraOffset.x; y: root.view.cameraOffset.y }
            DragHandler {
                id: cameraDrag
                property point start
                target: null
                acceptedButtons: Qt.LeftButton
                onActiveChanged: if (active) start = root.view.cameraOffset
                onTranslationChanged: {
                    if (active)
                        root.view.moveClientCamera(start.x + translation.x, start.y + translation.y)
                }
            }
            color: "#FF000000"
            border.width: 1
            border.color: Theme.palette.color("SideLineBrush")
            HoverHandler { cursorShape: Qt.SizeAllCursor }

            ThemeScope {
                anchors.fill: parent
                requestedThemeVariant: ThemeManager.sideVariant
                Item {
                    objectName: "ClientCameraView"
                    anchors.fill: parent
                    Accessible.name: Tr.get("ChatTexts.ClientCamera")
                }
                StyledButton {
                    objectName: "HideClientCameraButton"
                    classes: "tool icon"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    padding: 6
                    Accessible.name: Tr.get("ScreenTexts.HideClientCamera")
                    onClicked: root.view.hideClientCamera()
                    contentItem: ScreenToolContent { icon: "fermer"; iconSize: 12 }
                    background: Rectangle { radius: Theme.palette.number("ControlCornerRadius"); color: "#99000000" }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    ScreenTipArea { text: Tr.get("ScreenTexts.HideClientCamera") }
                }
            }
            ScreenTipArea { text: Tr.get("ScreenTexts.ClientCameraThumbnailTip") }
        }

        Rectangle {
            id: floatingBar
            objectName: "FloatingBar"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            visible: root.view.fullScreen && root.view.floatingBarVisible
            HoverHandler { onHoveredChanged: root.view.floatingBarHovered(hovered) }
            width: floatingRow.implicitWidth + 16
            height: floatingRow.implicitHeight + 12
            color: Theme.palette.color("SideBrush")
            border.color: Theme.palette.color("SideLineBrush")

            ThemeScope {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                requestedThemeVariant: ThemeManager.sideVariant

                RowLayout {
                    id: floatingRow
                    spacing: 6
                    Image {
                        source: Brand.markImage
                        sourceSize.height: 16
                        Layout.preferredHeight: 16
                        Layout.preferredWidth: 16
                        Layout.leftMargin: 6
                        fillMode: Image.PreserveAspectFit
                        Layout.alignment: Qt.AlignVCenter
                    }
                    StyledText {
                        objectName: "FloatingTitle"
                        text: root.view.fullScreen ? root.view.title : ""
                        font.weight: Font.DemiBold
                        color: Theme.palette.color("SideTextBrush")
                        Layout.leftMargin: 2
                        Layout.rightMargin: 6
                        Layout.alignment: Qt.AlignVCenter
                    }
                    StyledToggleButton {
                        objectName: "FloatingInputBox"
                        classes: "tool"
                        checked: root.view.inputOn
                        onToggled: root.view.inputOn = checked
                        contentItem: ScreenToolContent { icon: root.view.inputIcon; iconName: "FloatingInputIcon" }
                        ScreenTipArea { text: root.view.inputTip }
                    }
                    StyledToggleButton {
                        objectName: "FloatingAnnotateToggle"
                        classes: "tool"
                        visible: root.view.annotationsAvailable
                        checked: root.view.annotating
                        onToggled: root.view.setAnnotating(checked)
                        Accessible.name: Tr.get("AnnotationTexts.Annotate")
                        contentItem: ScreenToolContent { icon: "crayon" }
                        ScreenTipArea { text: Tr.get("AnnotationTexts.AnnotateTip") }
                    }
                    StyledButton {
                        objectName: "FloatingClientCopyButton"
                        classes: "tool"
                        visible: root.view.clipboard.offerVisible
                        onClicked: root.view.clipboard.take()
                        Accessible.name: Tr.get("ScreenTexts.ClientCopyTake")
                        contentItem: ScreenToolContent {
                            spacing: 8
                            icon: "copier"
                            text: Tr.get("ScreenTexts.ClientCopyTake")
                        }
                        ClientCopyTip { clipboard: root.view.clipboard }
                    }
                    StyledButton {
                        objectName: "ExitFullScreenButton"
                        classes: "tool"
                        contentItem: ScreenToolContent {
                            spacing: 8
                            icon: "quitter-plein-ecran"
                            text: Tr.get("ScreenTexts.ExitFullScreen")
                        }
                        onClicked: root.view.leaveFullScreen()
                    }
                }
            }
        }
    }
}
