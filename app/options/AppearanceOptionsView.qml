import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The appearance card: the theme family and the brightness side by side, each under its label, applied
// at once.
OptionBlock {
    id: root
    required property AppearanceOptionsViewModel vm

    title: Tr.get("OptionsTexts.AppearanceTitle")
    description: Tr.get("OptionsTexts.AppearanceDescription")

    GridLayout {
        objectName: "appearanceChoices"
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 6
        // Equal columns: both cells of a column prefer no width of their own and fill what is left.
        StyledText {
            classes: "label"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: Tr.get("OptionsTexts.ThemeLabel")
            elide: Text.ElideRight
        }
        StyledText {
            classes: "label"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: Tr.get("OptionsTexts.BrightnessLabel")
            elide: Text.ElideRight
        }
        StyledComboBox {
            objectName: "theme"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Accessible.name: Tr.get("OptionsTexts.ThemeLabel")
            model: root.vm.themes
            currentIndex: root.vm.selectedThemeIndex
            onActivated: index => root.vm.selectedThemeIndex = index
        }
        StyledComboBox {
            objectName: "brightness"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Accessible.name: Tr.get("OptionsTexts.BrightnessLabel")
            model: root.vm.brightnesses
            currentIndex: root.vm.selectedBrightnessIndex
            onActivated: index => root.vm.selectedBrightnessIndex = index
        }
    }
}
