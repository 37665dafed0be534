import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The language block: the five choices, and the restart that applies a new language.
OptionBlock {
    id: root
    required property LanguageOptionsViewModel vm

    title: Tr.get("OptionsTexts.LanguageTitle")
    description: Tr.get("OptionsTexts.LanguageDescription")

    StyledComboBox {
        objectName: "language"
        model: root.vm.choices
        currentIndex: root.vm.selectedIndex
        onActivated: index => root.vm.selectedIndex = index
    }
    RowLayout {
        visible: root.vm.restartNeeded
        spacing: 10
        StyledText {
            classes: "secondary"
            Layout.fillWidth: true
            text: Tr.get("OptionsTexts.RestartToApply")
            wrapMode: Text.Wrap
        }
        StyledButton {
            objectName: "restartNow"
            text: Tr.get("OptionsTexts.RestartNow")
            enabled: root.vm.restartCommand.canExecute
            onClicked: root.vm.restartCommand.execute()
        }
    }
}
