import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Support

// The actions menu of a support request, below its button with the right edges aligned: administrator
// rights, permanent access, the guest's own block, inviting or passing to a colleague, the notes, and the
// end. Opening it loads the colleagues; closing it, however it closes, disarms the end's confirmation. A
// button that acts and then has nothing more to show closes the menu after its command; the end button
// leaves it open while its first click armed the confirmation, so that the second click finds it.
Popup {
    id: menu
    required property SupportRequestItemViewModel item
    required property SupportPanelViewModel support
    // The administrator credentials dialog, which the page opens (false: one-time, true: permanent).
    signal credentialsRequested(bool permanent)

    // Starts an elevation request for the row's item, then closes the menu.
    function requestAndClose(permanent: bool) {
        if (permanent)
            menu.support.requestPermanent(menu.item)
        else
            menu.support.requestAdmin(menu.item)
        menu.close()
    }

    objectName: "actionsMenu"
    y: parent ? parent.height : 0
    x: parent ? parent.width - width : 0
    // The menu's own margin of 4 inside the flyout's padding of 12.
    padding: 16
    // Escape closes it from the moment it opens.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: menu.support.loadColleagues(menu.item)
    onClosed: menu.item.closeConfirmation.disarm()

    background: Rectangle {
        color: Theme.palette.color("MenuFlyoutPresenterBackground")
        border.color: Theme.palette.color("MenuFlyoutPresenterBorderBrush")
        radius: Theme.palette.number("OverlayCornerRadius")
    }

    // 320 wide: the wrapping hints take the menu's width, not their own. A menu taller than the window
    // keeps inside it and scrolls.
    width: 320 + leftPadding + rightPadding
    margins: 8
    ScrollView {
        anchors.fill: parent
        implicitWidth: 320
        implicitHeight: blocks.implicitHeight
        contentWidth: 320
        contentHeight: blocks.implicitHeight
        clip: true
        ColumnLayout {
            id: blocks
            width: 320
            spacing: 10

            RequestMenuBlock {
                objectName: "adminBlock"
                visible: menu.item.elevation.canRequestAdmin
                icon: "securite"
                title: Tr.get("SessionsTexts.SwitchToAdmin")
                hint: Tr.get("SessionsTexts.SwitchToAdminHint")
                StyledButton {
                    objectName: "adminWithConsent"
                    classes: "accent"
                    Layout.fillWidth: true
                    text: Tr.get("SessionsTexts.AdminWithConsent")
                    onClicked: menu.requestAndClose(false)
                }
                StyledButton {
                    objectName: "adminWithCredentials"
                    Layout.fillWidth: true
                    text: Tr.get("SessionsTexts.AdminWithCredentials")
                    onClicked: {
                        menu.close()
                        menu.credentialsRequested(false)
                    }
                }
            }
            // Follows the administrator block: both offers come and go together.
            RequestMenuBlock {
                objectName: "permanentBlock"
                visible: menu.item.elevation.canRequestAdmin && menu.item.elevation.canRequestPermanent
                icon: "cle"
                title: Tr.get("SessionsTexts.InstallPermanent")
                hint: Tr.get("SessionsTexts.InstallPermanentHint")
                StyledButton {
                    objectName: "permanentWithConsent"
                    Layout.fillWidth: true
                    text: Tr.get("SessionsTexts.PermanentWithConsent")
                    onClicked: menu.requestAndClose(true)
                }
                StyledButton {
                    objectName: "permanentWithCredentials"
                    Layout.fillWidth: true
                    text: Tr.get("SessionsTexts.PermanentWithCredentials")
                    onClicked: {
                        menu.close()
                        menu.credentialsRequested(true)
                    }
                }
            }
            RequestMenuBlock {
                objectName: "upgradeBlock"
                visible: menu.item.elevation.canUpgradeToPermanent
                icon: "cle"
                title: Tr.get("SessionsTexts.InstallPermanent")
                hint: Tr.get("SessionsTexts.UpgradePermanentHint")
                StyledButton {
                    objectName: "upgradeWithConsent"
                    Layout.fillWidth: true
                    text: Tr.get("SessionsTexts.PermanentWithConsent")
                    onClicked: menu.requestAndClose(true)
                }
            }
            RequestMenuBlock {
                objectName: "guestBlock"
                visible: menu.item.guests.isGuest
                icon: "utilisateurs"
                title: menu.item.guests.invitedByLabel
                hint: menu.item.guests.guestHint
            }
            RequestMenuBlock {
                objectName: "colleagueBlock"
                visible: menu.item.guests.showsColleagues
                icon: "utilisateurs"
                title: Tr.get("SessionsTexts.TransferSection")
                hint: Tr.get("SessionsTexts.TransferHint")
                hintShown: menu.item.guests.canTransfer

                ColumnLayout {
                    objectName: "hostGuestPanel"
                    Layout.fillWidth: true
                    spacing: 6
                    visible: menu.item.guests.hasHostGuest
                    StyledText {
                        Layout.fillWidth: true
                        text: menu.item.guests.guestSectionText
                        wrapMode: Text.Wrap
                    }
                    StyledButton {
                        objectName: "removeGuest"
                        Layout.fillWidth: true
                        enabled: !menu.item.isBusy
                        text: Tr.get("SessionsTexts.GuestRemove")
                        onClicked: menu.support.removeGuest(menu.item)
                    }
                }
                StyledText {
                    objectName: "colleaguesLoading"
                    classes: "secondary small"
                    Layout.fillWidth: true
                    visible: menu.item.guests.isLoadingColleagues
                    text: Tr.get("SessionsTexts.TransferLoading")
                    wrapMode: Text.Wrap
                }
                StyledText {
                    objectName: "noColleague"
                    classes: "secondary small"
                    Layout.fillWidth: true
                    visible: menu.item.guests.hasNoColleague
                    text: Tr.get("SessionsTexts.TransferNoColleague")
                    wrapMode: Text.Wrap
                }
                ColumnLayout {
                    objectName: "colleagueList"
                    Layout.fillWidth: true
                    spacing: 0
                    visible: menu.item.guests.canTransfer
                    Repeater {
                        model: menu.item.guests.colleagues
                        delegate: TransferColleagueEntry {
                            required property int index
                            objectName: "colleague" + index
                        }
                    }
                }
                ColumnLayout {
                    objectName: "pendingPanel"
                    Layout.fillWidth: true
                    spacing: 6
                    visible: menu.item.guests.isTransferPending
                    StyledText {
                        objectName: "pendingLabel"
                        Layout.fillWidth: true
                        text: menu.item.guests.transferPendingLabel
                        wrapMode: Text.Wrap
                    }
                    StyledButton {
                        objectName: "cancelTransfer"
                        Layout.fillWidth: true
                        text: Tr.get("SessionsTexts.TransferCancel")
                        onClicked: menu.support.cancelTransfer(menu.item)
                    }
                }
                StyledText {
                    objectName: "transferStatus"
                    classes: "secondary small"
                    Layout.fillWidth: true
                    visible: menu.item.guests.hasTransferStatus
                    text: menu.item.guests.transferStatus
                    wrapMode: Text.Wrap
                }
            }
            RequestMenuBlock {
                objectName: "notesBlock"
                visible: menu.item.notes.isShown
                icon: "historique"
                title: Tr.get("SessionsTexts.Notes")
                hint: Tr.get("SessionsTexts.NotesHint")

                TextArea {
                    textFormat: TextEdit.PlainText
                    id: notesBox
                    objectName: "notesDraft"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 96
                    wrapMode: TextEdit.Wrap
                    placeholderText: Tr.get("SessionsTexts.NotesWatermark")
                    // The theme's field colours, the watermark's included: the toolkit's own read faintly
                    // or not at all on a dark face.
                    color: Theme.palette.color(notesBox.activeFocus ? "TextControlForegroundFocused"
                                                                    : "TextControlForeground")
                    placeholderTextColor: Theme.palette.color(notesBox.activeFocus ? "TextControlPlaceholderForegroundFocused"
                                                                                   : "TextControlPlaceholderForeground")
                    Accessible.name: Tr.get("SessionsTexts.Notes")
                    text: menu.item.notes.draft
                    background: Rectangle {
                        radius: Theme.palette.number("ControlCornerRadius")
                        color: Theme.palette.color(notesBox.activeFocus ? "TextControlBackgroundFocused"
                                                                        : "TextControlBackground")
                        border.width: notesBox.activeFocus ? 2 : 1
                        border.color: Theme.palette.color(notesBox.activeFocus ? "TextControlBorderBrushFocused"
                                                                               : "TextControlBorderBrush")
                    }
                    onTextChanged: {
                        if (notesBox.text !== menu.item.notes.draft)
                            menu.item.editNotesDraft(notesBox.text)
                    }
                }
                StyledButton {
                    objectName: "saveNotes"
                    Layout.fillWidth: true
                    enabled: !menu.item.notes.isSaving
                    text: Tr.get("SessionsTexts.SaveNotes")
                    onClicked: menu.support.saveNotes(menu.item)
                }
                StyledText {
                    objectName: "notesStatus"
                    classes: "secondary small"
                    Layout.fillWidth: true
                    visible: menu.item.notes.hasStatus
                    text: menu.item.notes.status
                    wrapMode: Text.Wrap
                }
            }
            StyledButton {
                objectName: "endRequest"
                Layout.fillWidth: true
                enabled: !menu.item.isBusy
                text: menu.item.closeLabel
                contentItem: StyledText {
                    text: menu.item.closeLabel
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.palette.color("DangerBrush")
                }
                onClicked: {
                    menu.support.cancel(menu.item)
                    if (!menu.item.closeConfirmation.isArmed)
                        menu.close()
                }
            }
        }
    }
}
