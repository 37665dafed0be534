import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace

// The Sessions section: the three counters, the list card (live state, address, search, banners, the
// support request rows or the empty state) and the footer.
HomeSectionArea {
    id: section
    required property SupportPanelViewModel support
    // The server's address for the copy button; the page copies it.
    property string serverAddress
    signal copyAddressClicked()
    // A request's administrator credentials dialog (false: one-time elevation, true: permanent).
    signal credentialsRequested(QtObject item, bool permanent)

    RowLayout {
        objectName: "counters"
        spacing: 0
        Repeater {
            model: [
                [section.support.pendingCount, Tr.get("SessionsTexts.PendingCodes")],
                [section.support.connectedCount, Tr.get("SessionsTexts.ConnectedComputers")],
                [section.support.controlCount, Tr.get("SessionsTexts.RemoteControls")]
            ]
            delegate: StyledBorder {
                id: figure
                required property var modelData
                required property int index
                objectName: "counter" + index
                classes: index === 2 ? "figure last" : "figure"
                RowLayout {
                    spacing: 7
                    StyledText { classes: "value"; text: String(figure.modelData[0]) }
                    StyledText { classes: "label"; text: figure.modelData[1] }
                }
            }
        }
    }

    HomeCard {
        objectName: "requestsCard"
        title: Tr.get("SessionsTexts.ListTitle")
        headerContent: [
            StyledText {
                objectName: "liveLabel"
                classes: "secondary small"
                text: section.support.liveLabel
            },
            StyledButton {
                objectName: "copyAddress"
                classes: "ghost small"
                visible: section.serverAddress.length > 0
                text: section.support.supportPageAddress
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("SessionsTexts.CopyAddressTip")
                onClicked: section.copyAddressClicked()
            },
            StyledTextField {
                objectName: "search"
                Layout.preferredWidth: 220
                placeholderText: Tr.get("SessionsTexts.SearchPlaceholder")
                text: section.support.searchText
                onTextEdited: section.support.searchText = text
            }
        ]

        HomeBanner {
            objectName: "sessionsError"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: section.support.hasError
            danger: true
            text: section.support.errorMessage
        }
        HomeBanner {
            objectName: "sessionsNotice"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: section.support.hasNotice
            text: section.support.noticeMessage
            closable: true
            closeTip: Tr.get("SessionsTexts.CloseNotice")
            onCloseClicked: section.support.dismissNoticeCommand.execute()
        }

        ColumnLayout {
            objectName: "offers"
            Layout.fillWidth: true
            visible: section.support.hasIncomingTransfers
            spacing: 0
            // qmllint disable unqualified
            Repeater {
                model: section.support.incomingTransfers
                delegate: IncomingTransferBanner {
                    required property int index
                    objectName: "offer" + index
                    support: section.support
                }
            }
            // qmllint enable unqualified
        }

        ColumnLayout {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.margins: 24
            visible: section.support.isEmpty
            spacing: 6
            StyledText {
                classes: "heading"
                Layout.alignment: Qt.AlignHCenter
                text: Tr.get("SessionsTexts.EmptyTitle")
            }
            StyledText {
                classes: "secondary"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.get("SessionsTexts.EmptyHintStart") + " " + section.support.supportPageAddress + " "
                      + section.support.emptyHintValidity
            }
        }

        ColumnLayout {
            objectName: "requestList"
            Layout.fillWidth: true
            spacing: 0
            // The delegate is built in this file's context and reads the section by its id. qmllint 6.4
            // reports every id read across a component boundary as unqualified (the pragma that marks a
            // component as bound to its file, ComponentBehavior, comes with Qt 6.5); the list's type is a
            // plain list of objects, which it cannot name either.
            // qmllint disable unqualified type
            Repeater {
                model: section.support.requests
                delegate: SupportRequestRow {
                    required property var modelData
                    required property int index
                    objectName: "request" + index
                    item: modelData as SupportRequestItemViewModel
                    support: section.support
                    onCredentialsRequested: permanent => section.credentialsRequested(item, permanent)
                }
            }
            // qmllint enable unqualified type
        }
    }

    StyledText {
        objectName: "sessionsFooter"
        classes: "secondary small"
        Layout.fillWidth: true
        // The empty state says the same while there is no request.
        visible: !section.support.isEmpty
        wrapMode: Text.Wrap
        text: Tr.get("SessionsTexts.FooterStart") + " " + section.support.supportPageAddress
              + section.support.footerExpiry
    }
}
