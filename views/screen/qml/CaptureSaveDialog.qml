import QtQuick
import QtQuick.Dialogs
import Tarnivex.Localization

// The save dialog of a screenshot (the view's capture): one PNG file type, a Save button; the platform's
// dialog asks before replacing a file. Answers once: the chosen file's URL, or an empty text when cancelled.
FileDialog {
    id: dialog

    signal answered(url file)

    fileMode: FileDialog.SaveFile
    acceptLabel: Tr.get("ScreenTexts.SaveButton")
    onAccepted: dialog.answered(dialog.selectedFile)
    onRejected: dialog.answered("")
}
