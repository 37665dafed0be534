import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// The tabs window's content: the strip of tab headers above the views, one view shown at a time, and the
// confirmation before closing the screens of several sessions. The window (C++) owns the state.
Item {
    id: root
    objectName: "Root"

    required property ScreenTabsWindow host

    Rectangle {
        anchors.fill: parent
        color: "#FF000000"
    }

    Rectangle {
        id: tabStrip
        objectName: "TabStrip"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: root.host.tabStripVisible
        height: visible ? tabs.height + 6 + 1 : 0
        color: Theme.palette.color("SideBrush")

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.palette.color("SideLineBrush")
        }

        ThemeScope {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 6
            requestedThemeVariant: ThemeManager.sideVariant

            ListView {
                id: tabs
                objectName: "Tabs"
                width: parent.width
                height: 34
                orientation: ListView.Horizontal
                spacing: 2
                interactive: false
                model: root.host.headers
                delegate: ScreenTabHeader {
                    onSelect: tabIndex => root.host.selectTab(tabIndex)
                    onCloseView: tabIndex => root.host.closeTab(tabIndex)
                }
            }
        }
    }

    Item {
        objectName: "ScreenViews"
        anchors.top: tabStrip.visible ? tabStrip.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Popup {
        objectName: "CloseAllConfirmation"
        anchors.centerIn: parent
        visible: root.host.confirmingClose
        closePolicy: Popup.NoAutoClose
        // The content's margin of 4 inside the flyout's padding of 12.
        padding: 16
        background: Rectangle {
            color: Theme.palette.color("MenuFlyoutPresenterBackground")
            border.color: Theme.palette.color("MenuFlyoutPresenterBorderBrush")
            radius: Theme.palette.number("OverlayCornerRadius")
        }
        contentItem: ColumnLayout {
            width: 380
            spacing: 10
            StyledText {
                text: Tr.get("ScreenTexts.CloseAllTitle")
                font.weight: Font.DemiBold
            }
            StyledText {
                text: Tr.get("ScreenTexts.CloseAllText")
                wrapMode: Text.Wrap
                Layout.preferredWidth: 380
            }
            RowLayout {
                spacing: 8
                Layout.alignment: Qt.AlignRight
                StyledButton {
                    objectName: "CloseAllCancelButton"
                    classes: "secondary"
                    text: Tr.get("ScreenTexts.Cancel")
                    onClicked: root.host.cancelCloseAll()
                }
                StyledButton {
                    objectName: "CloseAllConfirmButton"
                    classes: "accent"
                    text: Tr.get("ScreenTexts.CloseAll")
                    onClicked: root.host.confirmCloseAll()
                }
            }
        }
    }
}
