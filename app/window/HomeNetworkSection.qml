import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes

// The Network section: the server card (address with its copy button, the live state and the console's
// version) and the relays card (the summary, the last check, the check button and one row per relay).
HomeSectionArea {
    id: section
    required property NetworkStatusViewModel network
    property string copyTip
    property bool addressCopied
    signal copyAddressClicked()

    maximumContentWidth: 880

    HomeCard {
        objectName: "serverCard"
        title: Tr.get("NetworkTexts.ServerTitle")
        GridLayout {
            Layout.fillWidth: true
            Layout.margins: 18
            columns: 2
            columnSpacing: 16
            rowSpacing: 8
            StyledText { classes: "label"; text: Tr.get("NetworkTexts.AddressLabel") }
            RowLayout {
                spacing: 6
                StyledText {
                    objectName: "serverAddress"
                    classes: "mono"
                    Layout.fillWidth: true
                    text: section.network ? section.network.serverAddress : ""
                    elide: Text.ElideMiddle
                }
                StyledButton {
                    id: copyServerAddressButton
                    objectName: "copyServerAddress"
                    classes: "ghost small"
                    padding: 5
                    ToolTip.visible: hovered
                    ToolTip.text: section.copyTip
                    onClicked: section.copyAddressClicked()
                    contentItem: LineIcon { kind: section.addressCopied ? "valide" : "copier"; size: 16; implicitWidth: 16; implicitHeight: 16; foreground: copyServerAddressButton.Style.foreground }
                }
            }
            StyledText { classes: "label"; text: Tr.get("NetworkTexts.AppVersionLabel") }
            StyledText {
                objectName: "appVersion"
                Layout.fillWidth: true
                text: section.network ? section.network.appVersion : ""
            }
        }
    }

    HomeCard {
        objectName: "relaysCard"
        title: Tr.get("NetworkTexts.RelaysTitle")
        hint: section.network ? section.network.relaysDescription : ""
        HomeBanner {
            objectName: "networkSummary"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.bottomMargin: 14
            danger: section.network !== null && section.network.isWarning
            text: section.network ? section.network.summary : ""
            visible: text.length > 0
        }
        StyledText {
            objectName: "lastCheck"
            classes: "secondary small"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            text: section.network ? section.network.lastCheckLabel : ""
            visible: text.length > 0
        }
        ColumnLayout {
            objectName: "relayList"
            Layout.fillWidth: true
            Layout.margins: 18
            spacing: 8
            // The relays are a plain list of objects, a type that qmllint 6.4 cannot name.
            // qmllint disable type
            Repeater {
                model: section.network ? section.network.relays : []
                delegate: StyledBorder {
                    id: relay
                    required property var modelData
                    classes: "row"
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 10
                        StyledText {
                            classes: "heading"
                            Layout.fillWidth: true
                            text: (relay.modelData as RelayItem).host
                            elide: Text.ElideRight
                        }
                        StyledText {
                            classes: "secondary small"
                            text: (relay.modelData as RelayItem).serverLabel
                        }
                    }
                }
            }
            // qmllint enable type
        }
    }
}
