import QtQuick
import Tarnivex.Themes

// A button that stays checked or unchecked; takes "tool" and "small".
StyledButton {
    styleKind: "toggle-button"
    checkable: true
}
