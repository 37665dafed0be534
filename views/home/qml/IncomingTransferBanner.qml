import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace

// A colleague's offer to pass a support session over or to join it: its title, detail and hint, the time
// left to answer, why taking it failed, and the accept and decline buttons (the panel's commands with the
// offer as parameter).
StyledBorder {
    id: offer
    required property IncomingTransferViewModel item
    required property SupportPanelViewModel support

    classes: "alert"
    Layout.fillWidth: true
    Layout.topMargin: 14
    Layout.leftMargin: 18
    Layout.rightMargin: 18

    RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            StyledText {
                objectName: "offerTitle"
                classes: "heading"
                Layout.fillWidth: true
                text: offer.item.title
                wrapMode: Text.Wrap
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: text.length > 0
                text: offer.item.detail
                elide: Text.ElideRight
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                text: offer.item.hint
                wrapMode: Text.Wrap
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                text: offer.item.remainingLabel
            }
            StyledText {
                objectName: "offerError"
                classes: "error"
                Layout.fillWidth: true
                visible: offer.item.hasError
                text: offer.item.errorText
                wrapMode: Text.Wrap
            }
        }
        StyledButton {
            objectName: "acceptOffer"
            classes: "accent"
            Layout.alignment: Qt.AlignTop
            enabled: !offer.item.isBusy
            text: offer.item.acceptLabel
            onClicked: offer.support.acceptTransferCommand.execute(offer.item)
        }
        StyledButton {
            objectName: "declineOffer"
            Layout.alignment: Qt.AlignTop
            enabled: !offer.item.isBusy
            text: Tr.get("SessionsTexts.TransferDecline")
            onClicked: offer.support.declineTransferCommand.execute(offer.item)
        }
    }
}
