import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace

// The Devices section: the technician's device tabs, the search, the error banner, and the organisation's
// computers with permanent access (or the empty state).
HomeSectionArea {
    id: section
    required property DevicesViewModel devices
    signal accessGroupsClicked()

    RowLayout {
        objectName: "deviceTabs"
        Layout.fillWidth: true
        visible: section.devices.tabsAvailable
        spacing: 6
        // The delegate is built in this file's context and reads the section by its id. qmllint 6.4
        // reports every id read across a component boundary as unqualified (the pragma that marks a
        // component as bound to its file, ComponentBehavior, comes with Qt 6.5).
        // qmllint disable unqualified
        Repeater {
            model: section.devices.tabs
            delegate: StyledButton {
                id: tab
                required property DeviceTabViewModel item
                required property int index
                objectName: "deviceTab" + index
                classes: tab.item.isSelected ? "tab selected" : "tab"
                text: tab.item.isAll ? tab.item.name : tab.item.name + " (" + tab.item.count + ")"
                onClicked: section.devices.selectTabCommand.execute(tab.item)
            }
        }
        // qmllint enable unqualified
        Item { Layout.fillWidth: true }
    }

    HomeCard {
        objectName: "devicesCard"
        title: Tr.get("DevicesTexts.ListTitle")
        hint: Tr.get("DevicesTexts.ListHint")
        headerContent: [
            StyledButton {
                id: accessGroups
                objectName: "accessGroups"
                visible: section.devices.isAdmin
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("DevicesTexts.AccessGroupsTip")
                onClicked: section.accessGroupsClicked()
                contentItem: RowLayout {
                    spacing: 6
                    LineIcon { kind: "securite"; size: 15; implicitWidth: 15; implicitHeight: 15; foreground: accessGroups.Style.foreground }
                    StyledText { text: Tr.get("DeviceAccessTexts.Title") }
                }
            },
            StyledTextField {
                objectName: "deviceSearch"
                Layout.preferredWidth: 220
                placeholderText: Tr.get("DevicesTexts.SearchPlaceholder")
                text: section.devices.searchText
                onTextEdited: section.devices.searchText = text
            }
        ]

        HomeBanner {
            objectName: "devicesError"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            visible: section.devices.hasError
            danger: true
            text: section.devices.errorMessage
        }

        ColumnLayout {
            objectName: "devicesEmpty"
            Layout.fillWidth: true
            Layout.margins: 24
            visible: section.devices.isEmpty || section.devices.isTabEmpty
            spacing: 6
            StyledText {
                classes: "heading"
                Layout.alignment: Qt.AlignHCenter
                text: section.devices.isEmpty ? Tr.get("DevicesTexts.EmptyTitle") : Tr.get("DevicesTexts.TabEmpty")
            }
            StyledText {
                classes: "secondary"
                Layout.fillWidth: true
                visible: section.devices.isEmpty
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.get("DevicesTexts.EmptyHint")
            }
        }

        ColumnLayout {
            objectName: "deviceList"
            Layout.fillWidth: true
            spacing: 0
            // qmllint disable unqualified
            Repeater {
                model: section.devices.devices
                delegate: DeviceRow {
                    required property int index
                    objectName: "device" + index
                    devices: section.devices
                }
            }
            // qmllint enable unqualified
        }
    }
}
