import QtQuick
import Tarnivex.Themes

// A menu entry of the screen view (with its optional tool tip and key gesture), or the entry of a submenu;
// a hidden entry takes no room.
StyledMenuItem {
    height: visible ? implicitHeight : 0
    text: ""
}
