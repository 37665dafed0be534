import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A menu with the palette's menu-flyout colours and OverlayCornerRadius; items are StyledMenuItem.
T.Menu {
    id: control

    readonly property var themePalette: Theme.palette

    implicitWidth: Math.max(160, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 4
    // The entry that a submenu gets in its parent menu (without one, a submenu would not show at all).
    delegate: StyledMenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        implicitWidth: 160
        model: control.contentModel
        interactive: false
        clip: true
    }

    background: Rectangle {
        radius: control.themePalette.number("OverlayCornerRadius")
        color: control.themePalette.color("MenuFlyoutPresenterBackground")
        border.width: 1
        border.color: control.themePalette.color("MenuFlyoutPresenterBorderBrush")
    }
}
