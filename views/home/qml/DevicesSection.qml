import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// The Devices section: the organisation's computers with permanent access, narrowed by the search and by
// the technician's device tabs (with their menus and the new-tab menu), the error banner, and the empty
// states. Clicks run the devices model's commands; the access-groups button asks the page for its window.
HomeSectionArea {
    id: section
    required property DevicesViewModel devices
    readonly property var themePalette: Theme.palette
    signal accessGroupsClicked()

    StyledBorder {
        objectName: "devicesCard"
        classes: "section"
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 0

            StyledBorder {
                classes: "card-header"
                Layout.fillWidth: true

                ColumnLayout {
                    spacing: 14

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 16
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2
                            StyledText {
                                objectName: "cardTitle"
                                classes: "heading"
                                Layout.fillWidth: true
                                text: Tr.get("DevicesTexts.ListTitle")
                                elide: Text.ElideRight
                            }
                            StyledText {
                                classes: "secondary small"
                                Layout.fillWidth: true
                                text: Tr.get("DevicesTexts.ListHint")
                                wrapMode: Text.Wrap
                            }
                        }
                        StyledButton {
                            id: accessGroups
                            objectName: "accessGroups"
                            Layout.alignment: Qt.AlignVCenter
                            visible: section.devices.isAdmin
                            StyledToolTipArea { text: Tr.get("DevicesTexts.AccessGroupsTip") }
                            onClicked: section.accessGroupsClicked()
                            contentItem: RowLayout {
                                spacing: 6
                                LineIcon { kind: "securite"; size: 15; implicitWidth: 15; implicitHeight: 15; foreground: accessGroups.Style.foreground }
                                StyledText { Layout.alignment: Qt.AlignVCenter; text: Tr.get("DeviceAccessTexts.Title") }
                            }
                        }
                        StyledTextField {
                            id: search
                            objectName: "deviceSearch"
                            Layout.preferredWidth: 300
                            Layout.alignment: Qt.AlignVCenter
                            leftPadding: searchIcon.x + searchIcon.width + 8
                            placeholderText: Tr.get("DevicesTexts.SearchPlaceholder")
                            text: section.devices.searchText
                            onTextEdited: section.devices.searchText = text
                            LineIcon {
                                id: searchIcon
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                kind: "recherche"
                                size: 16
                                implicitWidth: 16
                                implicitHeight: 16
                                foreground: section.themePalette.color("MutedTextBrush")
                            }
                        }
                    }

                    // The tab headers, then the new-tab button, wrapping onto further lines.
                    Flow {
                        objectName: "deviceTabs"
                        Layout.fillWidth: true
                        visible: section.devices.tabsAvailable
                        spacing: 6
                        // The delegate is built in this file's context and reads the section by its id;
                        // the linter of Qt 6.4 reports every id read across a component boundary as
                        // unqualified (the pragma that marks a component as bound to its file,
                        // ComponentBehavior, comes with Qt 6.5).
                        // qmllint disable unqualified
                        Repeater {
                            model: section.devices.tabs
                            delegate: DeviceTabHeader {
                                required property DeviceTabViewModel item
                                required property int index
                                objectName: "deviceTab" + index
                                tab: item
                                devices: section.devices
                            }
                        }
                        // qmllint enable unqualified
                        StyledButton {
                            id: newTab
                            objectName: "newTab"
                            classes: "tab"
                            StyledToolTipArea { text: Tr.get("DevicesTexts.NewTab") }
                            onClicked: newTabMenu.open()
                            contentItem: LineIcon { kind: "ajouter"; size: 14; implicitWidth: 14; implicitHeight: 14; foreground: newTab.Style.foreground }

                            HomeFlyout {
                                id: newTabMenu
                                objectName: "newTabMenu"
                                parent: newTab.parent
                                anchor: newTab
                                // The name is what the technician came to type: the box takes the keys, and
                                // Enter creates the tab as the button does.
                                onOpened: newTabName.forceActiveFocus()
                                function create() {
                                    if (!section.devices.createTabCommand.canExecute)
                                        return
                                    section.devices.createTabCommand.execute()
                                    newTabMenu.close()
                                }
                                StyledText {
                                    classes: "heading"
                                    text: Tr.get("DevicesTexts.NewTab")
                                }
                                StyledText {
                                    classes: "secondary small"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    text: Tr.get("DevicesTexts.NewTabHint")
                                }
                                StyledTextField {
                                    id: newTabName
                                    objectName: "newTabName"
                                    Layout.fillWidth: true
                                    maximumLength: 40
                                    placeholderText: Tr.get("DevicesTexts.NewTabPlaceholder")
                                    text: section.devices.newTabName
                                    onTextEdited: section.devices.newTabName = text
                                    onAccepted: newTabMenu.create()
                                }
                                StyledButton {
                                    objectName: "createTab"
                                    classes: "accent"
                                    Layout.fillWidth: true
                                    enabled: section.devices.createTabCommand.canExecute
                                    text: Tr.get("DevicesTexts.Create")
                                    onClicked: newTabMenu.create()
                                }
                            }
                        }
                    }
                }
            }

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
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 520
                Layout.leftMargin: 24
                Layout.topMargin: 36
                Layout.rightMargin: 24
                Layout.bottomMargin: 40
                visible: section.devices.isEmpty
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
                        kind: "cle"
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
                    text: Tr.get("DevicesTexts.EmptyTitle")
                }
                StyledText {
                    classes: "secondary"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Tr.get("DevicesTexts.EmptyHint")
                }
            }

            StyledText {
                objectName: "devicesTabEmpty"
                classes: "secondary"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 520
                Layout.leftMargin: 24
                Layout.topMargin: 28
                Layout.rightMargin: 24
                Layout.bottomMargin: 32
                visible: section.devices.isTabEmpty
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Tr.get("DevicesTexts.TabEmpty")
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
}
