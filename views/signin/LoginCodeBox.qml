import QtQuick
import QtQuick.Layouts
import Tarnivex.SignIn
import Tarnivex.Themes

// A box for a six-digit code: monospaced, large and centred, with the example as a faint watermark. The
// caret, the watermark and the typed digits share the one centred alignment, so the caret does not jump
// at the first key.
StyledTextField {
    id: box
    Layout.fillWidth: true
    maximumLength: 7
    placeholderText: "123 456"
    horizontalAlignment: TextInput.AlignHCenter
    font.family: Theme.palette.fontFamily("MonoFont")
    font.pixelSize: Theme.palette.number("FontSize22")
    inputMethodHints: Qt.ImhDigitsOnly

    // Lighter than the box's own watermark grey, which beside large digits reads as a code typed in.
    watermark.objectName: box.objectName + "Watermark"
    watermark.opacity: 0.55
}
