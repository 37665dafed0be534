import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The sound card: the microphone and the output where the platform lets them be chosen (else a note that
// the sound server's default devices are used), then what happens at the start of a support session.
OptionBlock {
    id: root
    required property OptionsViewModel vm

    title: Tr.get("OptionsTexts.SoundTitle")
    description: Tr.get("OptionsTexts.SoundDescription")

    // A device list under its label, with the warning shown while the chosen device is unplugged.
    component DeviceBlock: ColumnLayout {
        id: block
        property string icon
        property string label
        property string comboName
        property var choices
        property int selectedIndex: -1
        property string warning
        property bool hasWarning: false
        signal chosen(int index)

        spacing: 6

        RowLayout {
            spacing: 8
            LineIcon {
                kind: block.icon
                size: 16
                implicitWidth: 16
                implicitHeight: 16
                Layout.alignment: Qt.AlignVCenter
                foreground: deviceLabel.color
            }
            StyledText {
                id: deviceLabel
                Layout.alignment: Qt.AlignVCenter
                font.weight: Font.DemiBold
                text: block.label
            }
        }
        StyledComboBox {
            objectName: block.comboName
            Layout.fillWidth: true
            Accessible.name: block.label
            model: block.choices
            currentIndex: block.selectedIndex
            onActivated: index => block.chosen(index)
        }
        StyledText {
            objectName: block.comboName + "Warning"
            classes: "small"
            color: Theme.palette.color("WarningBrush")
            visible: block.hasWarning
            Layout.fillWidth: true
            text: block.warning
            wrapMode: Text.Wrap
        }
    }

    DeviceBlock {
        objectName: "microphoneBlock"
        Layout.fillWidth: true
        visible: root.vm.canChooseDevices
        icon: "micro"
        label: Tr.get("OptionsTexts.Microphone")
        comboName: "microphone"
        choices: root.vm.inputs
        selectedIndex: root.vm.selectedInputIndex
        warning: root.vm.inputWarning
        hasWarning: root.vm.hasInputWarning
        onChosen: index => root.vm.selectedInputIndex = index
    }
    DeviceBlock {
        objectName: "speakersBlock"
        Layout.fillWidth: true
        visible: root.vm.canChooseDevices
        icon: "son-2"
        label: Tr.get("OptionsTexts.Speakers")
        comboName: "speakers"
        choices: root.vm.outputs
        selectedIndex: root.vm.selectedOutputIndex
        warning: root.vm.outputWarning
        hasWarning: root.vm.hasOutputWarning
        onChosen: index => root.vm.selectedOutputIndex = index
    }
    StyledText {
        objectName: "linuxDevices"
        classes: "secondary"
        visible: !root.vm.canChooseDevices
        Layout.fillWidth: true
        text: Tr.get("OptionsTexts.LinuxDevices")
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        objectName: "atStartBlock"
        Layout.fillWidth: true
        spacing: 4
        StyledText {
            objectName: "atStartTitle"
            Layout.fillWidth: true
            font.weight: Font.DemiBold
            text: Tr.get("OptionsTexts.AtStartTitle")
            wrapMode: Text.Wrap
        }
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
