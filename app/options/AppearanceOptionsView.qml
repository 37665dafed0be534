import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The appearance block: the theme family and the brightness, applied at once.
OptionBlock {
    id: root
    required property AppearanceOptionsViewModel vm

    title: Tr.get("OptionsTexts.AppearanceTitle")
    description: Tr.get("OptionsTexts.AppearanceDescription")

    GridLayout {
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        StyledText { classes: "label"; text: Tr.get("OptionsTexts.ThemeLabel") }
        StyledComboBox {
            objectName: "theme"
            model: root.vm.themes
            currentIndex: root.vm.selectedThemeIndex
            onActivated: index => root.vm.selectedThemeIndex = index
        }
        StyledText { classes: "label"; text: Tr.get("OptionsTexts.BrightnessLabel") }
        StyledComboBox {
            objectName: "brightness"
            model: root.vm.brightnesses
            currentIndex: root.vm.selectedBrightnessIndex
            onActivated: index => root.vm.selectedBrightnessIndex = index
        }
    }
}
