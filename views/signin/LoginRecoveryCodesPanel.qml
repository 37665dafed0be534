import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The new recovery codes, to be written down before going on.
LoginStepPanel {
    id: panel
    objectName: "recoveryCodesPanel"

    LoginStepHeader {
        icon: "cle"
        title: Tr.get("LoginTexts.RecoveryCodesTitle")
    }
    StyledText {
        classes: "secondary"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: Tr.get("LoginTexts.RecoveryCodesDescription")
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.minimumHeight: 200
        implicitHeight: Math.max(200, codes.implicitHeight + 20)
        radius: 6
        color: Theme.palette.color("TextControlBackground")
        border.width: 1
        border.color: Theme.palette.color("TextControlBorderBrush")
        TextEdit {
            textFormat: TextEdit.PlainText
            id: codes
            objectName: "recoveryCodesBox"
            anchors.fill: parent
            anchors.margins: 10
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            Accessible.name: Tr.get("LoginTexts.RecoveryCodesLabel")
            text: panel.vm.enrolment.recoveryCodesText
            color: Theme.palette.color("TextControlForeground")
            selectionColor: Theme.palette.color("PrimaryBrush")
            selectedTextColor: Theme.palette.color("OnPrimaryBrush")
            font.family: Theme.palette.fontFamily("MonoFont")
            font.pixelSize: Theme.palette.number("FontSize13")
        }
    }
}
