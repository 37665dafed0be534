import QtQuick
import QtQuick.Layouts
import Tarnivex.SignIn
import Tarnivex.Themes

// A box for a six-digit code: monospaced, large and centred, with the example as watermark. While the box
// is empty it aligns to the left, so that the caret stands where typing goes, before the watermark rather
// than in its middle.
StyledTextField {
    id: box
    Layout.fillWidth: true
    maximumLength: 7
    placeholderText: "123 456"
    horizontalAlignment: length === 0 && preeditText.length === 0 ? TextInput.AlignLeft : TextInput.AlignHCenter
    font.family: Theme.palette.fontFamily("MonoFont")
    font.pixelSize: Theme.palette.number("FontSize22")
    inputMethodHints: Qt.ImhDigitsOnly

    LoginWatermark {
        box: box
    }
}
