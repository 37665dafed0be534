import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The sound block and what happens at the start of a support session. Where the sound server's default
// devices are always used, a note replaces the device lists.
ColumnLayout {
    id: root
    required property OptionsViewModel vm
    spacing: 20

    OptionBlock {
        Layout.fillWidth: true
        title: Tr.get("OptionsTexts.SoundTitle")
        description: Tr.get("OptionsTexts.SoundDescription")

        GridLayout {
            visible: root.vm.canChooseDevices
            columns: 2
            columnSpacing: 12
            rowSpacing: 8
            StyledText { classes: "label"; text: Tr.get("OptionsTexts.Microphone") }
            StyledComboBox {
                objectName: "microphone"
                model: root.vm.inputs
                currentIndex: root.vm.selectedInputIndex
                onActivated: index => root.vm.selectedInputIndex = index
            }
            Item { visible: root.vm.hasInputWarning; implicitWidth: 1 }
            StyledText {
                classes: "error small"
                visible: root.vm.hasInputWarning
                Layout.fillWidth: true
                text: root.vm.inputWarning
                wrapMode: Text.Wrap
            }
            StyledText { classes: "label"; text: Tr.get("OptionsTexts.Speakers") }
            StyledComboBox {
                objectName: "speakers"
                model: root.vm.outputs
                currentIndex: root.vm.selectedOutputIndex
                onActivated: index => root.vm.selectedOutputIndex = index
            }
            Item { visible: root.vm.hasOutputWarning; implicitWidth: 1 }
            StyledText {
                classes: "error small"
                visible: root.vm.hasOutputWarning
                Layout.fillWidth: true
                text: root.vm.outputWarning
                wrapMode: Text.Wrap
            }
        }
        StyledText {
            objectName: "linuxDevices"
            classes: "secondary"
            visible: !root.vm.canChooseDevices
            Layout.fillWidth: true
            text: Tr.get("OptionsTexts.LinuxDevices")
            wrapMode: Text.Wrap
        }
    }

    OptionBlock {
        Layout.fillWidth: true
        title: Tr.get("OptionsTexts.AtStartTitle")

        OptionCheckBox {
            objectName: "microphoneAtStart"
            Layout.fillWidth: true
            text: Tr.get("OptionsTexts.MicrophoneAtStart")
            checked: root.vm.microphoneAtStart
            onToggled: root.vm.microphoneAtStart = checked
        }
        OptionCheckBox {
            objectName: "clientSoundAtStart"
            Layout.fillWidth: true
            text: Tr.get("OptionsTexts.ClientSoundAtStart")
            checked: root.vm.clientSoundAtStart
            onToggled: root.vm.clientSoundAtStart = checked
        }
    }
}
