import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A menu with the palette's menu-flyout colours and OverlayCornerRadius; items are StyledMenuItem. It is as
// wide as its widest shown entry (160 at least), and while one of its entries can be checked every entry
// keeps the check mark's column, so that all their texts start at one place.
T.Menu {
    id: control

    readonly property var themePalette: Theme.palette
    // Read through itemAt so that the binding follows entries inserted, removed, shown or hidden.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < control.count; ++i) {
            const entry = control.itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    readonly property bool hasCheckColumn: {
        for (let i = 0; i < control.count; ++i) {
            const entry = control.itemAt(i) as T.MenuItem
            if (entry && entry.checkable)
                return true
        }
        return false
    }

    implicitWidth: Math.max(160, control.widestEntry) + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 4
    // Kept inside the window; a submenu that does not fit on the right opens on the left.
    margins: 6
    overlap: 2
    // The entry that a submenu gets in its parent menu (without one, a submenu would not show at all).
    delegate: StyledMenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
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
