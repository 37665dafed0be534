import QtQuick
import QtQuick.Dialogs

// The save dialog of a screenshot (the view's capture): one PNG file type; the platform's dialog asks
// before replacing a file. Answers once: the chosen file's URL, or an empty text when cancelled.
FileDialog {
    id: dialog

    signal answered(url file)

    fileMode: FileDialog.SaveFile
    onAccepted: dialog.answered(dialog.selectedFile)
    onRejected: dialog.answered("")
}
