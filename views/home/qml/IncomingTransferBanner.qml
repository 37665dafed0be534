import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Support

// A colleague's offer to pass a support session over or to join it: the colleagues' icon, its title,
// detail and hint and why taking it failed, then the accept and decline buttons stacked over the time left
// to answer (the panel's commands with the offer as parameter).
StyledBorder {
    id: offer
    required property IncomingTransferViewModel item
    required property SupportPanelViewModel support

    classes: "alert success"
    Layout.fillWidth: true
    Layout.bottomMargin: 8
    Layout.leftMargin: 18
    Layout.rightMargin: 18

    RowLayout {
        spacing: 12
        LineIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            kind: "utilisateurs"
            size: 18
            implicitWidth: 18
            implicitHeight: 18
            foreground: title.color
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3
            StyledText {
                id: title
                objectName: "offerTitle"
                Layout.fillWidth: true
                font.weight: Font.DemiBold
                text: offer.item.title
                wrapMode: Text.Wrap
            }
            StyledText {
                objectName: "offerDetail"
                classes: "mono small"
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
                objectName: "offerError"
                classes: "small"
                Layout.fillWidth: true
                visible: offer.item.hasError
                color: Theme.palette.color("DangerBrush")
                text: offer.item.errorText
                wrapMode: Text.Wrap
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: 130
            spacing: 6
            StyledButton {
                objectName: "acceptOffer"
                classes: "accent small"
                Layout.fillWidth: true
                enabled: !offer.item.isBusy
                text: offer.item.acceptLabel
                onClicked: offer.support.acceptTransfer(offer.item)
            }
            StyledButton {
                objectName: "declineOffer"
                classes: "small"
                Layout.fillWidth: true
                enabled: !offer.item.isBusy
                text: Tr.get("SessionsTexts.TransferDecline")
                onClicked: offer.support.declineTransfer(offer.item)
            }
            StyledText {
                objectName: "offerRemaining"
                classes: "secondary small"
                Layout.alignment: Qt.AlignHCenter
                text: offer.item.remainingLabel
            }
        }
    }
}
