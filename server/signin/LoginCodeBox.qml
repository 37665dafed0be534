import QtQuick
import QtQuick.Layouts
import Tarnivex.SignIn
import Tarnivex.Themes

// A box for a six-digit code: monospaced, large and centred, with the example as watermark.
StyledTextField {
    id: box
    Layout.fillWidth: true
    maximumLength: 7
    placeholderText: "123 456"
    horizontalAlignment: TextInput.AlignHCenter
    font.family: Theme.palette.fontFamily("MonoFont")
    font.pixelSize: Theme.palette.number("FontSize22")
    inputMethodHints: Qt.ImhDigitsOnly

    LoginWatermark {
        box: box
    }
}
