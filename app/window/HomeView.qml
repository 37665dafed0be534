import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tarnivex.App
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes

// The home page: the side menu, the section header, the six section areas (only the current one shows)
// and the status bar. It binds its model only; the windows the support workspace asks for are opened by
// `windows`.
Item {
    id: root
    property HomeViewModel vm
    // At most one notices window: asking again brings it forward.
    property NoticesWindow noticesWindow: null
    readonly property bool collapsed: vm !== null && vm.isSidebarCollapsed

    function reportWidth() {
        if (root.vm && root.width > 0)
            root.vm.setNarrow(root.width < 1000)
    }
    // Reported after the layout pass that changed the width, so that the menu's new width is laid out.
    // Qt.callLater is a function of the global Qt object, which the linter of Qt 6.4 cannot tell from a
    // plain property.
    // qmllint disable type
    onWidthChanged: Qt.callLater(reportWidth)
    // qmllint enable type
    onVmChanged: reportWidth()
    Component.onCompleted: reportWidth()
    // The page leaves: its screen views and chat windows close with it.
    Component.onDestruction: windows.closeAll()

    // The notices window belongs to the main window, not to the page: it stays open after a sign-out
    // until the technician closes it (a window without a parent would go at the next garbage collection
    // once the page has gone). Closed, it destroys itself, and the page's reference empties itself.
    function openNotices() {
        if (!noticesWindow) {
            const owner = root.Window.window
            noticesWindow = noticesComponent.createObject(owner, { owner: owner })
            // Bound to the window itself, this outlives the page (a handler of the page would not run
            // once the page has gone).
            noticesWindow.closing.connect(noticesWindow.destroy)
        }
        noticesWindow.show()
        noticesWindow.raise()
        noticesWindow.requestActivate()
    }

    HomeWindows {
        id: windows
        objectName: "homeWindows"
        panel: root.vm ? root.vm.support : null
        windowPerSupport: root.vm !== null && root.vm.screenOptions.windowPerSupport
        screenSettings: root.vm ? root.vm.screenSettings : null
    }
    // Each copy button says what its own copies did.
    CopyFeedback { id: sessionsCopy; objectName: "sessionsCopyFeedback" }
    CopyFeedback { id: networkCopy; objectName: "networkCopyFeedback" }

    Component {
        id: noticesComponent
        NoticesWindow {}
    }
    // While the page lives, a closed notices window is forgotten at once.
    Connections {
        target: root.noticesWindow
        function onClosing() {
            root.noticesWindow = null
        }
    }

    // The frame is built only while the page has its model, so that no binding reads a missing one.
    Loader {
        objectName: "frame"
        anchors.fill: parent
        active: root.vm !== null
        sourceComponent: frame
    }

    // The frame is built by the loader above, in this file's context, so it reads the page by its id. qmllint
    // 6.4 reports every id read across a component boundary as unqualified (the pragma that marks a component
    // as bound to its file, ComponentBehavior, comes with Qt 6.5).
    // qmllint disable unqualified
    Component {
        id: frame
        ColumnLayout {
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                SideChrome {
                    id: sideMenu
                    objectName: "sideMenu"
                    Layout.fillHeight: true
                    Layout.preferredWidth: root.collapsed ? 68 : 236
                    border.width: 0

                    // The line between the menu and the content, in every theme family.
                    Rectangle {
                        objectName: "sideMenuRule"
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: Theme.palette.color("SideLineBrush")
                    }

                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.topMargin: 22
                        anchors.rightMargin: 12
                        anchors.bottomMargin: 12
                        spacing: 3

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.bottomMargin: 26
                            Image {
                                objectName: "logo"
                                visible: !root.collapsed
                                Layout.fillWidth: true
                                Layout.leftMargin: 10
                                Layout.preferredHeight: 30
                                fillMode: Image.PreserveAspectFit
                                horizontalAlignment: Image.AlignLeft
                                sourceSize.height: 30
                                source: Theme.logoImage
                            }
                            StyledButton {
                                id: sidebarToggleButton
                                objectName: "sidebarToggle"
                                classes: "side"
                                Layout.alignment: Qt.AlignVCenter
                                padding: 9
                                StyledToolTipArea { text: root.vm ? root.vm.sidebarToggleTip : "" }
                                Accessible.name: root.vm ? root.vm.sidebarToggleTip : ""
                                onClicked: root.vm.toggleSidebarCommand.execute()
                                contentItem: LineIcon { kind: "menu"; size: 18; implicitWidth: 18; implicitHeight: 18; foreground: sidebarToggleButton.Style.foreground }
                            }
                        }

                        StyledText {
                            classes: "caps"
                            visible: !root.collapsed
                            Layout.leftMargin: 12
                            Layout.bottomMargin: 6
                            color: Theme.palette.color("SideSectionBrush")
                            text: Tr.get("ShellTexts.GroupSupport")
                        }
                        HomeNavItem {
                            objectName: "navSessions"
                            glyph: "connexions"
                            label: Tr.get("ShellTexts.Sessions")
                            collapsed: root.collapsed
                            selected: root.vm !== null && root.vm.isSessions
                            badge: root.vm && !root.vm.support.isEmpty ? String(root.vm.support.requestCount) : ""
                            pip: root.vm ? root.vm.badgeText(root.vm.support.requestCount) : ""
                            onClicked: root.vm.showSection(HomeSection.Sessions)
                        }
                        StyledText {
                            classes: "caps"
                            visible: !root.collapsed
                            Layout.leftMargin: 12
                            Layout.topMargin: 16
                            Layout.bottomMargin: 6
                            color: Theme.palette.color("SideSectionBrush")
                            text: Tr.get("ShellTexts.GroupPermanentAccess")
                        }
                        Rectangle {
                            visible: root.collapsed
                            Layout.fillWidth: true
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            Layout.topMargin: 9
                            Layout.bottomMargin: 9
                            implicitHeight: 1
                            color: Theme.palette.color("SideLineBrush")
                        }
                        HomeNavItem {
                            objectName: "navDevices"
                            glyph: "ecran"
                            label: Tr.get("ShellTexts.Devices")
                            collapsed: root.collapsed
                            selected: root.vm !== null && root.vm.isDevices
                            badge: root.vm && !root.vm.devices.isEmpty ? String(root.vm.devices.onlineCount) : ""
                            pip: root.vm ? root.vm.badgeText(root.vm.devices.onlineCount) : ""
                            onClicked: root.vm.showSection(HomeSection.Devices)
                        }
                        StyledText {
                            classes: "caps"
                            visible: !root.collapsed
                            Layout.leftMargin: 12
                            Layout.topMargin: 16
                            Layout.bottomMargin: 6
                            color: Theme.palette.color("SideSectionBrush")
                            text: Tr.get("ShellTexts.GroupSystem")
                        }
                        Rectangle {
                            visible: root.collapsed
                            Layout.fillWidth: true
                            Layout.leftMargin: 10
                            Layout.rightMargin: 10
                            Layout.topMargin: 9
                            Layout.bottomMargin: 9
                            implicitHeight: 1
                            color: Theme.palette.color("SideLineBrush")
                        }
                        HomeNavItem {
                            objectName: "navTeam"
                            glyph: "utilisateurs"
                            label: Tr.get("ShellTexts.Team")
                            collapsed: root.collapsed
                            selected: root.vm !== null && root.vm.isTeam
                            onClicked: root.vm.showSection(HomeSection.Team)
                        }
                        HomeNavItem {
                            objectName: "navNetwork"
                            glyph: "cloud"
                            label: Tr.get("ShellTexts.Network")
                            collapsed: root.collapsed
                            selected: root.vm !== null && root.vm.isNetwork
                            warning: root.vm !== null && root.vm.network.isWarning
                            onClicked: root.vm.showSection(HomeSection.Network)
                        }
                        HomeNavItem {
                            objectName: "navAccount"
                            glyph: "utilisateur-reglages"
                            label: Tr.get("ShellTexts.Account")
                            collapsed: root.collapsed
                            selected: root.vm !== null && root.vm.isAccount
                            onClicked: root.vm.showSection(HomeSection.Account)
                        }
                        HomeNavItem {
                            objectName: "navOptions"
                            glyph: "parametres"
                            label: Tr.get("ShellTexts.Options")
                            collapsed: root.collapsed
                            selected: root.vm !== null && root.vm.isOptions
                            onClicked: root.vm.showSection(HomeSection.Options)
                        }

                        Item { Layout.fillHeight: true }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.bottomMargin: 12
                            implicitHeight: 1
                            color: Theme.palette.color("SideLineBrush")
                        }
                        GridLayout {
                            Layout.fillWidth: true
                            columns: root.collapsed ? 1 : 2
                            columnSpacing: 4
                            rowSpacing: 6
                            StyledButton {
                                objectName: "accountButton"
                                classes: root.vm && root.vm.isAccount ? "nav selected" : "nav"
                                Layout.fillWidth: true
                                padding: 6
                                StyledToolTipArea { text: Tr.get("ShellTexts.AccountTip"); above: true }
                                onClicked: root.vm.showSection(HomeSection.Account)
                                contentItem: RowLayout {
                                    spacing: 10
                                    StyledBorder {
                                        classes: "avatar"
                                        StyledText {
                                            objectName: "initials"
                                            anchors.centerIn: parent
                                            text: root.vm ? root.vm.initials : ""
                                        }
                                    }
                                    ColumnLayout {
                                        visible: !root.collapsed
                                        Layout.fillWidth: true
                                        spacing: 0
                                        StyledText {
                                            objectName: "displayName"
                                            Layout.fillWidth: true
                                            text: root.vm ? root.vm.displayName : ""
                                            font.weight: 600
                                            color: Theme.palette.color("SideTextBrush")
                                            elide: Text.ElideRight
                                        }
                                        StyledText {
                                            Layout.fillWidth: true
                                            text: root.vm ? root.vm.roleLabel : ""
                                            font.pixelSize: Theme.palette.number("FontSize12")
                                            color: Theme.palette.color("SideMutedBrush")
                                            elide: Text.ElideRight
                                        }
                                    }
                                }
                            }
                            StyledButton {
                                id: signOutButton
                                objectName: "signOut"
                                classes: "side"
                                Layout.alignment: Qt.AlignCenter
                                padding: 9
                                enabled: root.vm !== null && root.vm.signOutCommand.canExecute
                                StyledToolTipArea { text: Tr.get("ShellTexts.SignOut"); above: true }
                                Accessible.name: Tr.get("ShellTexts.SignOut")
                                onClicked: root.vm.signOutCommand.execute()
                                contentItem: LineIcon { kind: "deconnexion"; size: 18; implicitWidth: 18; implicitHeight: 18; foreground: signOutButton.Style.foreground }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: header.implicitHeight + 14
                        color: Theme.palette.color("SurfaceBrush")
                        RowLayout {
                            id: header
                            anchors.fill: parent
                            anchors.leftMargin: 24
                            anchors.rightMargin: 24
                            anchors.topMargin: 14
                            spacing: 10
                            StyledText {
                                objectName: "sectionTitle"
                                classes: "title"
                                Layout.fillWidth: true
                                Layout.minimumHeight: 32
                                verticalAlignment: Text.AlignVCenter
                                text: root.vm ? root.vm.sectionTitle : ""
                                elide: Text.ElideRight
                            }
                            StyledButton {
                                objectName: "newCode"
                                classes: "accent"
                                visible: root.vm !== null && root.vm.isSessions
                                enabled: root.vm !== null && root.vm.support.createCodeCommand.canExecute
                                onClicked: root.vm.support.createCodeCommand.execute()
                                contentItem: ButtonLabel { icon: "ajouter"; text: Tr.get("ShellTexts.NewCode") }
                            }
                        }
                    }

                    Rectangle {
                        objectName: "contentPanel"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        color: Theme.palette.color("SurfaceBrush")

                        SessionsSection {
                            objectName: "sessionsSection"
                            anchors.fill: parent
                            visible: root.vm !== null && root.vm.isSessions
                            support: root.vm.support
                            serverAddress: root.vm.network.serverAddress
                            addressCopied: sessionsCopy.copied
                            copyTip: sessionsCopy.tip
                            onCopyAddressClicked: windows.copyAddress(root.vm.network.serverAddress, sessionsCopy)
                            onCredentialsRequested: (item, permanent) => windows.openAdminCredentials(
                                                        root.vm.support, item, permanent, root.Window.window)
                        }
                        DevicesSection {
                            objectName: "devicesSection"
                            anchors.fill: parent
                            visible: root.vm !== null && root.vm.isDevices
                            devices: root.vm.devices
                            onAccessGroupsClicked: windows.openDeviceAccess(root.vm.devices, root.Window.window)
                        }
                        HomeTeamSection {
                            objectName: "teamSection"
                            anchors.fill: parent
                            visible: root.vm !== null && root.vm.isTeam
                            team: root.vm.team
                        }
                        HomeNetworkSection {
                            objectName: "networkSection"
                            anchors.fill: parent
                            visible: root.vm !== null && root.vm.isNetwork
                            network: root.vm.network
                            support: root.vm.support
                            copyTip: networkCopy.tip
                            addressCopied: networkCopy.copied
                            onCopyAddressClicked: windows.copyAddress(root.vm.network.serverAddress, networkCopy)
                        }
                        HomeAccountSection {
                            objectName: "accountSection"
                            anchors.fill: parent
                            visible: root.vm !== null && root.vm.isAccount
                            vm: root.vm
                            onNoticesClicked: root.openNotices()
                        }
                        HomeOptionsSection {
                            objectName: "optionsSection"
                            anchors.fill: parent
                            visible: root.vm !== null && root.vm.isOptions
                            vm: root.vm
                        }
                    }
                }
            }

            StyledBorder {
                objectName: "statusBar"
                classes: "statusbar"
                Layout.fillWidth: true
                RowLayout {
                    spacing: 0
                    StyledButton {
                        id: serverChip
                        objectName: "serverChip"
                        // Red once the connection was lost; the first connection is on its way, not lost.
                        classes: root.vm && root.vm.support.isReconnecting ? "status danger" : "status"
                        StyledToolTipArea { text: root.vm ? root.vm.network.serverAddress : ""; above: true }
                        onClicked: root.vm.showSection(HomeSection.Network)
                        contentItem: RowLayout {
                            spacing: 6
                            LineIcon { kind: "cloud"; size: 14; implicitWidth: 14; implicitHeight: 14; foreground: serverChip.Style.foreground }
                            StyledText { text: root.vm ? root.vm.support.serverChipLabel : "" }
                        }
                    }
                    StyledButton {
                        id: networkChip
                        objectName: "networkChip"
                        classes: root.vm && root.vm.network.isWarning ? "status danger" : "status"
                        StyledToolTipArea { text: root.vm ? root.vm.network.summary : ""; above: true }
                        onClicked: root.vm.showSection(HomeSection.Network)
                        contentItem: RowLayout {
                            spacing: 6
                            LineIcon { kind: "connexions"; size: 14; implicitWidth: 14; implicitHeight: 14; foreground: networkChip.Style.foreground }
                            StyledText { objectName: "networkChipText"; text: root.vm ? root.vm.network.chipLabel : "" }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    StyledText {
                        objectName: "versionLabel"
                        classes: "status"
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.alignment: Qt.AlignVCenter
                        color: Theme.palette.color("StatusBarTextBrush")
                        text: root.vm ? root.vm.network.versionLabel : ""
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
