import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views
import Tarnivex.Workspace.Chat
import Tarnivex.Workspace.Support

// One support request of the Sessions section: the tile with its presence dot; the title, the status pill
// and the chips, the summary, the customer's location and the address warning; then the actions: the
// screen, the chat, the file commander and the actions menu. Every action is a command of the panel (or of
// the request's chat) with the row's item as parameter.
StyledBorder {
    id: row
    required property SupportRequestItemViewModel item
    required property SupportPanelViewModel support
    // The administrator credentials dialog, which the page opens (false: one-time, true: permanent).
    signal credentialsRequested(bool permanent)

    classes: "row"
    Layout.fillWidth: true

    // The Files button opens the request's file commander through the opener the page sets.
    ChatViewController {
        id: files
        chat: row.item.chat
    }

    RowLayout {
        spacing: 14

        Item {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: tile.implicitWidth
            implicitHeight: tile.implicitHeight
            StyledBorder {
                id: tile
                objectName: "requestTile"
                classes: "tile"
                LineIcon {
                    anchors.centerIn: parent
                    kind: row.item.tileIcon
                    size: 18
                    implicitWidth: 18
                    implicitHeight: 18
                    foreground: tile.Style.foreground
                }
            }
            StyledEllipse {
                objectName: "presenceDot"
                classes: "presence" + (row.item.agent.isOnline ? " online" : "")
                         + (row.item.isScreenAllowed ? " session" : "")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Flow {
                Layout.fillWidth: true
                spacing: 8
                StyledText {
                    objectName: "requestTitle"
                    visible: row.item.hasMachine
                    text: row.item.titleLabel
                    font.weight: Font.DemiBold
                    font.pixelSize: Theme.palette.number("FontSize14_5")
                    height: pill.height
                    verticalAlignment: Text.AlignVCenter
                }
                StyledText {
                    objectName: "requestCode"
                    classes: "mono"
                    visible: row.item.isCodeTitle
                    text: row.item.titleLabel
                    font.weight: Font.DemiBold
                    font.pixelSize: Theme.palette.number("MonoFontSize16")
                    height: Math.max(implicitHeight, pill.height)
                    verticalAlignment: Text.AlignVCenter
                }
                RequestChip {
                    id: pill
                    objectName: "requestPill"
                    classes: row.item.pill.isSuccess ? "badge success"
                           : row.item.pill.isInfo ? "badge info"
                           : row.item.pill.isWarning ? "badge warning" : "badge"
                    text: row.item.pill.label
                    tip: row.item.statusLabel
                }
                RequestChip {
                    objectName: "deviceSessionChip"
                    classes: "badge info"
                    visible: row.item.isDeviceSession
                    text: Tr.get("SessionsTexts.NoCode")
                    tip: Tr.get("SessionsTexts.DeviceSessionTip")
                }
                RequestChip {
                    objectName: "guestChip"
                    classes: "badge info"
                    visible: row.item.guests.hasHostGuest
                    icon: "utilisateurs"
                    text: row.item.guests.guestChipLabel
                    tip: row.item.guests.guestSectionText
                }
                RequestChip {
                    objectName: "leavingGuestChip"
                    classes: "badge warning"
                    visible: row.item.guests.isGuestLeaving
                    icon: "utilisateurs"
                    text: row.item.guests.guestLeavingLabel
                    tip: row.item.guests.guestLeavingHint
                }
                RequestChip {
                    objectName: "invitedByChip"
                    classes: "badge info"
                    visible: row.item.guests.isGuest
                    icon: "utilisateurs"
                    text: row.item.guests.invitedByLabel
                    tip: row.item.guests.guestHint
                }
                RequestChip {
                    objectName: "elevationChip"
                    classes: row.item.elevation.isWarning ? "badge warning" : "badge info"
                    visible: row.item.elevation.hasChip
                    icon: "securite"
                    text: row.item.elevation.chipLabel
                    tip: row.item.elevation.label
                }
            }
            StyledText {
                objectName: "requestInfo"
                classes: "secondary small"
                Layout.fillWidth: true
                text: row.item.infoLabel
                elide: Text.ElideRight
                ScreenTipArea { text: row.item.statusLabel }
            }
            RowLayout {
                objectName: "locationLine"
                Layout.topMargin: 2
                spacing: 6
                visible: row.item.agent.hasLocation
                Image {
                    objectName: "countryFlag"
                    visible: !row.item.agent.isLocationHidden
                    source: row.item.agent.countryCode.length > 0 ? "image://flags/" + row.item.agent.countryCode : ""
                    sourceSize.width: 20
                    sourceSize.height: 15
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 15
                    Layout.alignment: Qt.AlignVCenter
                }
                LineIcon {
                    visible: row.item.agent.isLocationHidden
                    kind: "alerte"
                    size: 14
                    implicitWidth: 14
                    implicitHeight: 14
                    foreground: Theme.palette.color("WarningBrush")
                    Layout.alignment: Qt.AlignVCenter
                }
                StyledText {
                    objectName: "locationLabel"
                    classes: "secondary small"
                    Layout.alignment: Qt.AlignVCenter
                    text: row.item.agent.locationLabel
                }
            }
            RowLayout {
                objectName: "addressWarningLine"
                Layout.fillWidth: true
                Layout.topMargin: 2
                spacing: 6
                visible: row.item.agent.hasAddressWarning
                LineIcon {
                    kind: "alerte"
                    size: 14
                    implicitWidth: 14
                    implicitHeight: 14
                    foreground: Theme.palette.color("WarningBrush")
                    Layout.alignment: Qt.AlignVCenter
                }
                StyledText {
                    objectName: "addressWarning"
                    classes: "small"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: row.item.agent.addressWarning
                    font.weight: Font.DemiBold
                    color: Theme.palette.color("WarningBrush")
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            // The screen slot keeps its width when none of its three buttons shows.
            Item {
                objectName: "screenSlot"
                implicitWidth: Math.max(186, viewScreenButton.implicitWidth, takeControlButton.implicitWidth,
                                        consentButton.implicitWidth)
                implicitHeight: Math.max(viewScreenButton.implicitHeight, takeControlButton.implicitHeight)
                StyledButton {
                    id: viewScreenButton
                    objectName: "viewScreen"
                    classes: "accent small"
                    anchors.fill: parent
                    visible: row.item.isScreenAllowed
                    text: Tr.get("SessionsTexts.ViewScreen")
                    onClicked: row.support.viewScreen(row.item)
                }
                StyledButton {
                    id: takeControlButton
                    objectName: "requestControl"
                    classes: "accent small"
                    anchors.fill: parent
                    visible: row.item.canRequestControl
                    enabled: !row.item.isBusy
                    text: Tr.get("SessionsTexts.TakeControl")
                    onClicked: row.support.requestControl(row.item)
                    ScreenTipArea { text: Tr.get("SessionsTexts.TakeControlTip") }
                }
                StyledButton {
                    id: consentButton
                    objectName: "consentRequested"
                    classes: "small"
                    anchors.fill: parent
                    visible: row.item.isAwaitingControl
                    enabled: false
                    text: Tr.get("SessionsTexts.ConsentRequested")
                }
            }
            Item {
                objectName: "chatSlot"
                implicitWidth: Math.max(34, openChatButton.implicitWidth)
                implicitHeight: openChatButton.implicitHeight
                StyledButton {
                    id: openChatButton
                    objectName: "openChat"
                    classes: "small icon"
                    anchors.fill: parent
                    visible: row.item.agent.isPresent
                    Accessible.name: Tr.get("SessionsTexts.ChatTip")
                    onClicked: row.support.openChat(row.item)
                    ScreenTipArea { text: Tr.get("SessionsTexts.ChatTip") }
                    contentItem: RowLayout {
                        spacing: 6
                        LineIcon {
                            kind: "discussion"
                            size: 16
                            implicitWidth: 16
                            implicitHeight: 16
                            foreground: openChatButton.Style.foreground
                            Layout.alignment: Qt.AlignCenter
                        }
                        StyledBorder {
                            objectName: "unreadBadge"
                            classes: "count"
                            visible: row.item.chat !== null && row.item.chat.hasUnread
                            StyledText { text: row.item.chat !== null ? row.item.chat.unreadLabel : "" }
                        }
                    }
                }
            }
            Item {
                objectName: "filesSlot"
                implicitWidth: Math.max(34, openFilesButton.implicitWidth)
                implicitHeight: openFilesButton.implicitHeight
                StyledButton {
                    id: openFilesButton
                    objectName: "openFiles"
                    classes: "small icon"
                    anchors.fill: parent
                    visible: row.item.agent.isPresent
                    enabled: row.item.chat !== null && row.item.chat.canSendFiles
                    Accessible.name: Tr.get("FilesTexts.OpenFiles")
                    onClicked: files.openFiles(row.Window.window)
                    contentItem: LineIcon {
                        kind: "dossier"
                        size: 16
                        implicitWidth: 16
                        implicitHeight: 16
                        foreground: openFilesButton.Style.foreground
                    }
                }
                // Over the slot, so that it shows also while the button is disabled.
                ScreenTipArea {
                    visible: openFilesButton.visible
                    text: Tr.get("FilesTexts.OpenFilesTip")
                }
            }
            StyledButton {
                id: moreActions
                objectName: "moreActions"
                classes: "small icon"
                Accessible.name: Tr.get("SessionsTexts.MoreActionsTip")
                onClicked: actionsMenu.open()
                ScreenTipArea { text: Tr.get("SessionsTexts.MoreActionsTip") }
                contentItem: LineIcon {
                    kind: "points"
                    size: 16
                    implicitWidth: 16
                    implicitHeight: 16
                    foreground: moreActions.Style.foreground
                }

                SupportRequestMenu {
                    id: actionsMenu
                    item: row.item
                    support: row.support
                    onCredentialsRequested: permanent => row.credentialsRequested(permanent)
                }
            }
        }
    }
}
