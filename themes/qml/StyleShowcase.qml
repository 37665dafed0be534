import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Themes

// Every styled control of the console laid out in one theme variant, with a side panel drawn in the
// variant's side variant. A developer's tool: the showcase program and the screenshot tests show it.
// Items named "swatch…" are plain areas of one palette colour that the tests sample.
ThemeScope {
    id: page

    property ThemeVariant variant: AppThemes.kestovaLight
    readonly property ThemeVariant sideVariant: AppThemes.sideVariantOf(variant)
    readonly property ThemePalette palette: Theme.palette

    requestedThemeVariant: variant
    implicitWidth: 1180
    implicitHeight: 780
    Style.kind: "top-level"

    component ShowcaseIcon: Item {
        id: icon
        Style.kind: "icon"
        implicitWidth: 18
        implicitHeight: 18
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3
            radius: 3
            color: "transparent"
            border.width: 1.5
            border.color: icon.Style.foreground
        }
    }

    component Heading: StyledText {
        classes: "caps"
        Layout.topMargin: 6
    }

    Rectangle {
        objectName: "swatchPage"
        anchors.fill: parent
        color: page.palette.color("PageBrush")
    }

    BrushFill {
        objectName: "swatchTopRule"
        width: parent.width
        height: 4
        brush: page.palette.brush("TopRuleBrush")
    }

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 4
        spacing: 0

        // The side panel: its frame in the page's variant, its content in the side variant.
        SideChrome {
            id: side
            objectName: "swatchSide"
            Layout.fillHeight: true
            Layout.preferredWidth: 230
            sideVariant: page.sideVariant
            contentPadding: 12

            ColumnLayout {
                width: parent.width
                spacing: 4

                Image {
                    source: Theme.logoImage
                    sourceSize.height: 30
                    Layout.bottomMargin: 10
                }
                StyledText {
                    classes: "caps"
                    text: "WORKSPACE"
                }
                StyledButton {
                    objectName: "swatchNavSelected"
                    classes: "nav selected"
                    contentItem: RowLayout {
                        spacing: 8
                        ShowcaseIcon {}
                        StyledText {
                            text: "Sessions"
                            Layout.fillWidth: true
                        }
                        StyledBorder {
                            classes: "count"
                            StyledText {
                                text: "3"
                            }
                        }
                    }
                }
                StyledButton {
                    classes: "nav"
                    contentItem: RowLayout {
                        spacing: 8
                        ShowcaseIcon {}
                        StyledText {
                            text: "Devices"
                            Layout.fillWidth: true
                        }
                        StyledBorder {
                            classes: "count"
                            StyledText {
                                text: "12"
                            }
                        }
                    }
                }
                StyledButton {
                    classes: "nav"
                    contentItem: RowLayout {
                        spacing: 8
                        StyledBorder {
                            classes: "avatar"
                            StyledText {
                                text: "JD"
                            }
                        }
                        StyledText {
                            text: "Jane Doe"
                            Layout.fillWidth: true
                        }
                    }
                }
                StyledButton {
                    classes: "side"
                    text: "Sign out"
                }
                StyledText {
                    classes: "caps"
                    text: "TOOLBAR"
                    Layout.topMargin: 12
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 4
                    StyledButton {
                        classes: "tool"
                        text: "Tool"
                    }
                    StyledToggleButton {
                        objectName: "swatchToolChecked"
                        classes: "tool"
                        checked: true
                        contentItem: RowLayout {
                            ShowcaseIcon {}
                            StyledText {
                                text: "On"
                            }
                        }
                    }
                    StyledToggleButton {
                        classes: "tool"
                        text: "Off"
                    }
                    StyledButton {
                        classes: "tool accent"
                        text: "Accent"
                    }
                }
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: content.implicitHeight + 40
            clip: true

            GridLayout {
                id: content
                x: 20
                y: 16
                width: parent.width - 40
                columns: 2
                columnSpacing: 20
                rowSpacing: 12

                StyledBorder {
                    objectName: "swatchCard"
                    classes: "card"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    ColumnLayout {
                        spacing: 8
                        RowLayout {
                            spacing: 12
                            StyledBorder {
                                objectName: "swatchTile"
                                classes: "tile"
                                ShowcaseIcon {
                                    anchors.centerIn: parent
                                }
                            }
                            ColumnLayout {
                                spacing: 2
                                StyledText {
                                    classes: "title"
                                    text: "Remote support"
                                }
                                StyledText {
                                    classes: "secondary"
                                    text: "Every text class of the sheet"
                                }
                            }
                        }
                        StyledText {
                            classes: "heading"
                            text: "Heading"
                        }
                        StyledText {
                            classes: "label"
                            text: "Label"
                        }
                        StyledText {
                            classes: "small"
                            text: "Small text · 192.168.10.24"
                        }
                        StyledText {
                            classes: "mono"
                            text: "mono 0123456789 a1b2-c3d4"
                        }
                        StyledText {
                            classes: "error"
                            text: "The link with the other computer was lost."
                        }
                        StyledBorder {
                            classes: "alert"
                            Layout.fillWidth: true
                            StyledText {
                                text: "An inline alert"
                            }
                        }
                        StyledBorder {
                            classes: "alert warning"
                            Layout.fillWidth: true
                            StyledText {
                                text: "A warning alert"
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            StyledButton {
                                text: "Button"
                            }
                            StyledButton {
                                objectName: "swatchAccent"
                                classes: "accent"
                                text: "Accent"
                            }
                            StyledButton {
                                classes: "small"
                                text: "Small"
                            }
                            StyledButton {
                                classes: "ghost"
                                text: "Ghost"
                            }
                            StyledButton {
                                classes: "icon"
                                contentItem: ShowcaseIcon {}
                            }
                            StyledToggleButton {
                                classes: "small"
                                text: "Toggle"
                                checked: true
                            }
                            StyledLinkButton {
                                text: "Link"
                            }
                            StyledButton {
                                text: "Disabled"
                                enabled: false
                            }
                        }
                        RowLayout {
                            spacing: 8
                            StyledTextField {
                                placeholderText: "Search"
                            }
                            StyledComboBox {
                                model: ["Kestova", "Classic", "Signal"]
                            }
                        }
                        StyledBusyBar {
                            objectName: "swatchBusy"
                            Layout.fillWidth: true
                        }
                        // The keyboard focus indicator, shown on samples without the focus.
                        Flow {
                            objectName: "swatchFocus"
                            Layout.fillWidth: true
                            Layout.margins: 4
                            spacing: 14
                            StyledButton {
                                id: focusButton
                                text: "Focused"
                                FocusRing {
                                    visible: true
                                    controlRadius: focusButton.styleValues.cornerRadius ?? 0
                                }
                            }
                            StyledButton {
                                id: focusAccent
                                classes: "accent"
                                text: "Focused accent"
                                FocusRing {
                                    visible: true
                                    controlRadius: focusAccent.styleValues.cornerRadius ?? 0
                                }
                            }
                            StyledComboBox {
                                id: focusCombo
                                model: ["Focused"]
                                FocusRing {
                                    visible: true
                                    controlRadius: focusCombo.styleValues.cornerRadius
                                }
                            }
                        }
                        // A menu and a tool tip, drawn in place rather than as popups.
                        RowLayout {
                            spacing: 16
                            Layout.topMargin: 8
                            Item {
                                implicitWidth: menu.implicitWidth
                                implicitHeight: menu.implicitHeight
                                StyledMenu {
                                    id: menu
                                    visible: true
                                    modal: false
                                    closePolicy: T.Popup.NoAutoClose
                                    StyledMenuItem { text: "Open files" }
                                    StyledMenuItem { text: "Restart"; highlighted: true }
                                    StyledMenuItem { text: "Lock"; enabled: false }
                                }
                            }
                            Item {
                                implicitWidth: tip.implicitWidth
                                implicitHeight: tip.implicitHeight
                                Layout.alignment: Qt.AlignTop
                                StyledToolTip {
                                    id: tip
                                    visible: true
                                    delay: 0
                                    timeout: -1
                                    closePolicy: T.Popup.NoAutoClose
                                    text: "Copy the address"
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 12

                    StyledBorder {
                        classes: "section"
                        Layout.fillWidth: true
                        ColumnLayout {
                            spacing: 0
                            StyledBorder {
                                classes: "card-header"
                                Layout.fillWidth: true
                                StyledText {
                                    classes: "heading"
                                    text: "Sessions"
                                }
                            }
                            Repeater {
                                model: [["PC-ACCOUNTS", "success", "Connected"], ["LAPTOP-7", "info", "Waiting"],
                                    ["SERVER-2", "warning", "Offline"]]
                                StyledBorder {
                                    id: row
                                    required property var modelData
                                    classes: "row"
                                    Layout.fillWidth: true
                                    RowLayout {
                                        spacing: 10
                                        StyledBorder {
                                            classes: "avatar"
                                            StyledText {
                                                text: row.modelData[0].substring(0, 2)
                                            }
                                            StyledEllipse {
                                                classes: row.modelData[1] === "success" ? "presence online"
                                                         : row.modelData[1] === "info" ? "presence session" : "presence"
                                            }
                                        }
                                        StyledText {
                                            classes: "mono"
                                            text: row.modelData[0]
                                            Layout.fillWidth: true
                                        }
                                        StyledBorder {
                                            classes: "badge " + row.modelData[1]
                                            RowLayout {
                                                StyledEllipse {
                                                    implicitWidth: 6
                                                    implicitHeight: 6
                                                    color: "red"
                                                }
                                                StyledText {
                                                    text: row.modelData[2]
                                                }
                                            }
                                        }
                                        StyledButton {
                                            classes: "chip " + row.modelData[1]
                                            text: "Copy address"
                                        }
                                    }
                                }
                            }
                        }
                    }

                    RowLayout {
                        spacing: 0
                        Repeater {
                            model: [["4", "pending codes"], ["17", "connected computers"], ["2", "remote controls"]]
                            StyledBorder {
                                id: figure
                                required property var modelData
                                classes: "figure"
                                RowLayout {
                                    spacing: 6
                                    StyledText {
                                        classes: "value"
                                        text: figure.modelData[0]
                                    }
                                    StyledText {
                                        classes: "label"
                                        text: figure.modelData[1]
                                    }
                                }
                            }
                        }
                    }

                    RowLayout {
                        spacing: 6
                        StyledButton {
                            objectName: "swatchTabSelected"
                            classes: "tab selected"
                            contentItem: RowLayout {
                                spacing: 6
                                StyledText {
                                    text: "All devices"
                                }
                                StyledBorder {
                                    classes: "count"
                                    StyledText {
                                        text: "42"
                                    }
                                }
                            }
                        }
                        StyledButton {
                            classes: "tab"
                            contentItem: RowLayout {
                                spacing: 6
                                StyledText {
                                    text: "Accounting"
                                }
                                StyledBorder {
                                    classes: "count"
                                    StyledText {
                                        text: "5"
                                    }
                                }
                            }
                        }
                    }

                    StyledBorder {
                        objectName: "swatchNotice"
                        classes: "notice"
                        Layout.fillWidth: true
                        StyledText {
                            text: "A notice band of the main window"
                        }
                    }

                    StyledBorder {
                        objectName: "swatchStatusBar"
                        classes: "statusbar"
                        Layout.fillWidth: true
                        RowLayout {
                            spacing: 0
                            StyledButton {
                                classes: "status"
                                text: "Connected"
                            }
                            StyledButton {
                                classes: "status danger"
                                text: "Relay unreachable"
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                        }
                    }

                    RowLayout {
                        spacing: 16
                        Image {
                            source: Brand.markImage
                            sourceSize.height: 40
                            Layout.alignment: Qt.AlignTop
                        }
                        // The sign-in page's brand panel, always in KestovaDark.
                        ThemeScope {
                            objectName: "brandPanel"
                            requestedThemeVariant: AppThemes.kestovaDark
                            clip: true
                            Layout.fillWidth: true
                            Layout.preferredHeight: 170
                            BrushFill {
                                anchors.fill: parent
                                brush: Brand.brush("KvHeroGradient")
                            }
                            Image {
                                anchors.fill: parent
                                source: Brand.wavesImage
                                sourceSize.width: 800
                                fillMode: Image.PreserveAspectCrop
                                opacity: 0.8
                            }
                            Image {
                                x: 16
                                y: 16
                                source: Brand.logoOnDarkImage
                                sourceSize.height: 38
                            }
                            BrushFill {
                                x: 16
                                y: parent.height - 24
                                width: 120
                                height: 8
                                radius: 4
                                brush: Brand.brush("KvBrandGradient")
                            }
                        }
                    }
                }
            }
        }
    }
}
