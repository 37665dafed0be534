import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Support

// The Sessions section: the three counters, the list card (live state, address, search, banners, the
// support request rows or the empty state) and the footer.
HomeSectionArea {
    id: section
    required property SupportPanelViewModel support
    // The server's address for the copy button; the page copies it and says so in the button's icon and
    // tooltip for a moment.
    property string serverAddress
    property bool addressCopied
    property string copyTip: Tr.get("SessionsTexts.CopyAddressTip")
    signal copyAddressClicked()

    // The hint and the footer set the address in semi-bold inside their sentence: each run is escaped, so
    // nothing in a text or an address reads as markup.
    function plain(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }
    function semiBold(text: string): string {
        return "<span style=\"font-weight:600\">" + plain(text) + "</span>"
    }
    // A request's administrator credentials dialog (false: one-time elevation, true: permanent).
    signal credentialsRequested(SupportRequestItemViewModel item, bool permanent)

    RowLayout {
        objectName: "counters"
        spacing: 0
        // Counts of a list not loaded yet would read as none: they show with the first load.
        opacity: section.support.isLoaded ? 1 : 0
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
                classes: "figure"
                // The style draws a line after every counter; none follows the last one.
                face.thickness: index === 2 ? ({ left: 0, top: 0, right: 0, bottom: 0 }) : figure.thickness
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
        // The live state stands under the title.
        hint: section.support.liveLabel
        headerContent: [
            RowLayout {
                spacing: 4
                StyledText {
                    objectName: "serverAddress"
                    classes: "mono"
                    font.weight: Font.Medium
                    Layout.alignment: Qt.AlignVCenter
                    text: section.serverAddress
                }
                StyledButton {
                    id: copyAddressButton
                    objectName: "copyAddress"
                    classes: "ghost small"
                    padding: 5
                    Layout.alignment: Qt.AlignVCenter
                    StyledToolTipArea { text: section.copyTip }
                    onClicked: section.copyAddressClicked()
                    contentItem: LineIcon {
                        kind: section.addressCopied ? "valide" : "copier"
                        size: 16
                        implicitWidth: 16
                        implicitHeight: 16
                        foreground: copyAddressButton.Style.foreground
                    }
                }
            },
            StyledTextField {
                id: searchBox
                objectName: "search"
                Layout.preferredWidth: 300
                leftPadding: 34
                verticalAlignment: TextInput.AlignVCenter
                placeholderText: Tr.get("SessionsTexts.SearchPlaceholder")
                text: section.support.searchText
                onTextEdited: section.support.searchText = text
                LineIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    kind: "recherche"
                    size: 16
                    implicitWidth: 16
                    implicitHeight: 16
                    foreground: Theme.palette.color("MutedTextBrush")
                }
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
            closeText: Tr.get("SessionsTexts.CloseNotice")
            onCloseClicked: section.support.dismissNoticeCommand.execute()
        }

        ColumnLayout {
            objectName: "offers"
            Layout.fillWidth: true
            Layout.topMargin: 14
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

        // A plain item around the column: a layout's widest extent follows its children's, and the hint's
        // 480 would hold the whole card body to that width, the empty state off the card's centre.
        Item {
            objectName: "emptyState"
            Layout.fillWidth: true
            visible: section.support.isEmpty
            implicitWidth: emptyColumn.implicitWidth + 48
            implicitHeight: emptyColumn.implicitHeight + 76
            ColumnLayout {
                id: emptyColumn
                x: 24
                y: 36
                width: parent.width - 48
                spacing: 10
                StyledBorder {
                    classes: "tile"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 54
                    Layout.preferredHeight: 54
                    LineIcon {
                        id: emptyIcon
                        anchors.centerIn: parent
                        Style.kind: "icon"
                        kind: "connexions"
                        size: 27
                        implicitWidth: 27
                        implicitHeight: 27
                        foreground: emptyIcon.Style.foreground
                    }
                }
                StyledText {
                    classes: "heading"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    text: Tr.get("SessionsTexts.EmptyTitle")
                }
                StyledText {
                    objectName: "emptyHint"
                    classes: "secondary"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    Layout.maximumWidth: 480
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.RichText
                    text: section.plain(Tr.get("SessionsTexts.EmptyHintStart")) + " "
                          + section.semiBold(section.support.supportPageAddress) + " "
                          + section.plain(section.support.emptyHintValidity)
                }
                StyledButton {
                    id: emptyCreate
                    objectName: "emptyCreateCode"
                    classes: "accent"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    enabled: section.support.createCodeCommand.canExecute
                    onClicked: section.support.createCodeCommand.execute()
                    contentItem: RowLayout {
                        spacing: 8
                        LineIcon {
                            kind: "ajouter"
                            size: 16
                            implicitWidth: 16
                            implicitHeight: 16
                            foreground: emptyCreate.Style.foreground
                        }
                        StyledText {
                            Layout.alignment: Qt.AlignVCenter
                            color: emptyCreate.Style.foreground
                            text: Tr.get("ShellTexts.NewCode")
                        }
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "requestList"
            Layout.fillWidth: true
            spacing: 0
            // The delegate is built in this file's context and reads the section by its id. qmllint 6.4
            // reports every id read across a component boundary as unqualified (the pragma that marks a
            // component as bound to its file, ComponentBehavior, comes with Qt 6.5). A request arriving or
            // leaving touches only its own row: the others, and a menu open on one of them, stay.
            // qmllint disable unqualified
            Repeater {
                model: section.support.shownRequests
                delegate: SupportRequestRow {
                    required property int index
                    objectName: "request" + index
                    support: section.support
                    onCredentialsRequested: permanent => section.credentialsRequested(item, permanent)
                }
            }
            // qmllint enable unqualified
        }
    }

    StyledText {
        objectName: "sessionsFooter"
        classes: "secondary small"
        Layout.fillWidth: true
        // The empty state says the same while there is no request.
        visible: !section.support.isEmpty
        wrapMode: Text.Wrap
        textFormat: Text.RichText
        text: section.plain(Tr.get("SessionsTexts.FooterStart")) + " "
              + section.semiBold(section.support.supportPageAddress) + section.plain(section.support.footerExpiry)
    }
}
