import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The language card: the five choices, and the restart that applies a new language.
OptionBlock {
    id: root
    required property LanguageOptionsViewModel vm

    title: Tr.get("OptionsTexts.LanguageTitle")
    description: Tr.get("OptionsTexts.LanguageDescription")

    StyledComboBox {
        objectName: "language"
        Layout.fillWidth: true
        Accessible.name: Tr.get("OptionsTexts.LanguageTitle")
        model: root.vm.choices
        currentIndex: root.vm.selectedIndex
        onActivated: index => root.vm.selectedIndex = index
    }
    RowLayout {
        objectName: "restartRow"
        Layout.fillWidth: true
        visible: root.vm.restartNeeded
        spacing: 12
        StyledText {
            objectName: "restartNotice"
            classes: "secondary"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: Tr.get("OptionsTexts.RestartToApply")
            wrapMode: Text.Wrap
        }
        StyledButton {
            objectName: "restartNow"
            classes: "accent"
            Layout.alignment: Qt.AlignVCenter
            text: Tr.get("OptionsTexts.RestartNow")
            enabled: root.vm.restartCommand.canExecute
            onClicked: root.vm.restartCommand.execute()
        }
    }
}
