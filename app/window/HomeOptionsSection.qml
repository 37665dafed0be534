import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes

// The Options section: one card holding the blocks of the option pages (sound, camera, screens,
// appearance, language, updates), 880 wide at most.
HomeSectionArea {
    id: section
    required property HomeViewModel vm

    maximumContentWidth: 880

    StyledBorder {
        objectName: "optionsCard"
        classes: "section"
        Layout.fillWidth: true
        visible: section.vm !== null

        ColumnLayout {
            spacing: 22
            SoundOptionsView {
                objectName: "soundOptions"
                Layout.fillWidth: true
                vm: section.vm.options
            }
            CameraOptionsView {
                objectName: "cameraOptions"
                Layout.fillWidth: true
                vm: section.vm.cameraOptions
            }
            ScreenOptionsView {
                objectName: "screenOptions"
                Layout.fillWidth: true
                vm: section.vm.screenOptions
            }
            AppearanceOptionsView {
                objectName: "appearanceOptions"
                Layout.fillWidth: true
                vm: section.vm.appearance
            }
            LanguageOptionsView {
                objectName: "languageOptions"
                Layout.fillWidth: true
                vm: section.vm.language
            }
            HomeUpdatesBlock {
                objectName: "updateOptions"
                Layout.fillWidth: true
                vm: section.vm.updates
            }
        }
    }
}
