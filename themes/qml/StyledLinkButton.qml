import QtQuick
import Tarnivex.Themes

// A hyperlink-style button; the push-button styles leave it alone.
StyledButton {
    styleKind: "link-button"
}
