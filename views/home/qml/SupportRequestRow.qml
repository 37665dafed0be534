import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Core
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace

// One support request of the Sessions section: its tile, title, status and details, its pill, and its
// actions. The actions are the panel's commands with the row's item as parameter.
StyledBorder {
    id: row
    required property SupportRequestItemViewModel item
    required property SupportPanelViewModel support
    // The administrator credentials dialog, which the page opens (false: one-time, true: permanent).
    signal credentialsRequested(bool permanent)

    classes: "row"
    Layout.fillWidth: true
    visible: row.item.matchesSearch

    RowLayout {
        spacing: 14

        StyledBorder {
            classes: "tile"
            Layout.alignment: Qt.AlignTop
            LineIcon {
                anchors.centerIn: parent
                kind: row.item.tileIcon
                size: 20
                implicitWidth: 20
                implicitHeight: 20
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 8
                StyledText {
                    objectName: "requestTitle"
                    classes: row.item.isCodeTitle ? "heading mono" : "heading"
                    Layout.fillWidth: true
                    text: row.item.titleLabel
                    elide: Text.ElideRight
                }
                StyledBorder {
                    objectName: "requestPill"
                    classes: row.item.isPillSuccess ? "badge success"
                           : row.item.isPillWarning ? "badge warning"
                           : row.item.isPillInfo ? "badge info" : "badge"
                    visible: row.item.pillLabel.length > 0
                    StyledText { text: row.item.pillLabel; classes: "small" }
                }
                StyledBorder {
                    classes: row.item.isElevationWarning ? "badge warning" : "badge"
                    visible: row.item.hasElevationChip
                    StyledText { text: row.item.elevationChipLabel; classes: "small" }
                }
            }
            StyledText {
                objectName: "requestStatus"
                classes: "secondary"
                Layout.fillWidth: true
                text: row.item.statusLabel
                wrapMode: Text.Wrap
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.item.infoLabel
                wrapMode: Text.Wrap
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: row.item.hasMachine
                text: row.item.machineLabel
                elide: Text.ElideRight
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.item.addressLabel
                elide: Text.ElideRight
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.item.remainingLabel
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.item.transferStatus
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 8

            StyledButton {
                id: viewScreenButton
                objectName: "viewScreen"
                classes: "accent"
                visible: row.item.isScreenAllowed
                enabled: !row.item.isBusy
                onClicked: row.support.viewScreenCommand.execute(row.item)
                contentItem: RowLayout {
                    spacing: 8
                    LineIcon { kind: "ecran"; size: 16; implicitWidth: 16; implicitHeight: 16; foreground: viewScreenButton.Style.foreground }
                    StyledText { text: Tr.get("SessionsTexts.ViewScreen") }
                }
            }
            StyledButton {
                objectName: "requestControl"
                visible: row.item.canRequestControl
                enabled: !row.item.isBusy && !row.item.isAwaitingControl
                text: Tr.get("SessionsTexts.TakeControl")
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("SessionsTexts.TakeControlTip")
                onClicked: row.support.requestControlCommand.execute(row.item)
            }
            StyledButton {
                id: openChatButton
                objectName: "openChat"
                classes: "icon"
                visible: row.item.hasAgent
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("SessionsTexts.ChatTip")
                onClicked: row.support.openChatCommand.execute(row.item)
                contentItem: LineIcon { kind: "discussion"; size: 18; implicitWidth: 18; implicitHeight: 18; foreground: openChatButton.Style.foreground }
            }
            StyledButton {
                id: moreActions
                objectName: "moreActions"
                classes: "icon"
                visible: row.item.canRequestAdmin || row.item.canRequestPermanent
                enabled: !row.item.isBusy
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("SessionsTexts.MoreActionsTip")
                onClicked: actionsMenu.popup(moreActions, 0, moreActions.height)
                contentItem: LineIcon { kind: "points"; size: 18; implicitWidth: 18; implicitHeight: 18; foreground: moreActions.Style.foreground }

                StyledMenu {
                    id: actionsMenu
                    objectName: "actionsMenu"
                    StyledMenuItem {
                        objectName: "adminWithConsent"
                        visible: row.item.canRequestAdmin
                        height: visible ? implicitHeight : 0
                        text: Tr.get("SessionsTexts.AdminWithConsent")
                        onTriggered: row.support.requestAdminCommand.execute(row.item)
                    }
                    StyledMenuItem {
                        objectName: "adminWithCredentials"
                        visible: row.item.canRequestAdmin
                        height: visible ? implicitHeight : 0
                        text: Tr.get("SessionsTexts.AdminWithCredentials")
                        onTriggered: row.credentialsRequested(false)
                    }
                    StyledMenuItem {
                        objectName: "permanentWithConsent"
                        visible: row.item.canRequestPermanent
                        height: visible ? implicitHeight : 0
                        text: Tr.get("SessionsTexts.PermanentWithConsent")
                        onTriggered: row.support.requestPermanentCommand.execute(row.item)
                    }
                    StyledMenuItem {
                        objectName: "permanentWithCredentials"
                        visible: row.item.canRequestPermanent
                        height: visible ? implicitHeight : 0
                        text: Tr.get("SessionsTexts.PermanentWithCredentials")
                        onTriggered: row.credentialsRequested(true)
                    }
                }
            }
            StyledButton {
                objectName: "endRequest"
                classes: row.item.closeConfirmation.isArmed ? "danger" : ""
                enabled: !row.item.isBusy
                text: row.item.closeConfirmation.isArmed
                      ? (row.item.invitedBy.length > 0 ? Tr.get("SessionsTexts.ConfirmLeave")
                                                       : Tr.get("SessionsTexts.ConfirmEnd"))
                      : row.item.isPending ? Tr.get("SessionsTexts.CancelCode")
                      : row.item.invitedBy.length > 0 ? Tr.get("SessionsTexts.LeaveSession")
                      : Tr.get("SessionsTexts.End")
                onClicked: row.support.cancelCommand.execute(row.item)
            }
        }
    }
}
