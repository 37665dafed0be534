import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Home

// The Options section: six cards 16 apart (sound, camera, customers' screens, appearance, language,
// updates), each bound to its option model, in a column 880 wide at most at the left.
HomeSectionArea {
    id: section
    required property HomeViewModel vm

    maximumContentWidth: 880

    ColumnLayout {
        id: cards
        objectName: "optionsCards"
        Layout.fillWidth: true
        visible: section.vm !== null
        spacing: 16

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
