import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Support

// The Network section: the relays card (the overall verdict with the running test's bar, one row per
// relay with its probes, the time of the last test) and the server card (the address with its copy button,
// the live updates' state and the console's version). The network model tests on its own; the only
// control here copies the address.
HomeSectionArea {
    id: section
    required property NetworkStatusViewModel network
    // The support workspace, for the state of the live updates.
    property SupportPanelViewModel support
    // The page copies the address and says so in the button's icon and tooltip for a moment.
    property string copyTip: Tr.get("SessionsTexts.CopyAddressTip")
    property bool addressCopied
    signal copyAddressClicked()

    maximumContentWidth: 880

    HomeCard {
        objectName: "relaysCard"
        title: Tr.get("NetworkTexts.RelaysTitle")
        hint: section.network.relaysDescription

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 18
            Layout.bottomMargin: 20
            spacing: 14

            StyledBorder {
                objectName: "networkSummary"
                classes: "alert" + (section.network.isOk ? " success" : "") + (section.network.isWarning ? " warning" : "")
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 8
                    StyledText {
                        objectName: "summaryText"
                        Layout.fillWidth: true
                        font.weight: 500
                        text: section.network.summary
                        wrapMode: Text.Wrap
                    }
                    StyledBusyBar {
                        objectName: "checkingBar"
                        Layout.fillWidth: true
                        visible: section.network.isChecking
                    }
                }
            }

            ColumnLayout {
                objectName: "relayList"
                Layout.fillWidth: true
                spacing: 14
                // The delegate reads the section by its id across the component boundary.
                // qmllint disable unqualified
                Repeater {
                    model: section.network.relays
                    delegate: HomeRelayRow {
                        required property int index
                        objectName: "relay" + index
                        serverStateTip: section.network.serverStateTip
                    }
                }
                // qmllint enable unqualified
            }

            StyledText {
                objectName: "lastCheck"
                classes: "secondary small"
                Layout.fillWidth: true
                text: section.network.lastCheckLabel
            }
        }
    }

    HomeCard {
        objectName: "serverCard"
        title: Tr.get("NetworkTexts.ServerTitle")

        GridLayout {
            id: serverGrid
            Layout.fillWidth: true
            Layout.topMargin: 18
            Layout.bottomMargin: 20
            columns: 2
            columnSpacing: 0
            rowSpacing: 12

            StyledText {
                classes: "secondary"
                Layout.preferredWidth: 200
                Layout.maximumWidth: 200
                Layout.alignment: Qt.AlignVCenter
                text: Tr.get("NetworkTexts.AddressLabel")
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                StyledText {
                    objectName: "serverAddress"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.maximumWidth: serverGrid.width - 200 - 4 - copyServerAddressButton.implicitWidth
                    font.weight: 500
                    text: section.network.serverAddress
                    wrapMode: Text.Wrap
                }
                StyledButton {
                    id: copyServerAddressButton
                    objectName: "copyServerAddress"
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
                        foreground: copyServerAddressButton.Style.foreground
                    }
                }
                Item { Layout.fillWidth: true }
            }

            StyledText {
                classes: "secondary"
                Layout.preferredWidth: 200
                Layout.maximumWidth: 200
                Layout.alignment: Qt.AlignTop
                text: Tr.get("NetworkTexts.LiveLabel")
            }
            StyledText {
                objectName: "liveLabel"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                font.weight: 500
                text: section.support ? section.support.liveLabel : ""
                wrapMode: Text.Wrap
            }

            StyledText {
                classes: "secondary"
                Layout.preferredWidth: 200
                Layout.maximumWidth: 200
                Layout.alignment: Qt.AlignTop
                text: Tr.get("NetworkTexts.AppVersionLabel")
            }
            StyledText {
                objectName: "appVersion"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                font.weight: 500
                text: section.network.appVersion
                wrapMode: Text.Wrap
            }
        }
    }
}
