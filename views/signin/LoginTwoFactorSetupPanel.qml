import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The enrolment of an authenticator app: its QR code, the key typed by hand and the first code.
LoginStepPanel {
    id: panel
    objectName: "twoFactorSetupPanel"
    boxes: ({ [LoginFields.SetupCode]: setupCodeBox })

    LoginStepHeader {
        icon: "securite"
        title: Tr.get("LoginTexts.SetupTitle")
        line: Tr.get("LoginTexts.SetupRequired")
    }
    StyledText {
        classes: "secondary"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: Tr.get("LoginTexts.SetupScan")
    }
    Rectangle {
        objectName: "qrFrame"
        Layout.alignment: Qt.AlignHCenter
        visible: qr.hasImage
        color: "#FFFFFFFF"
        radius: 8
        implicitWidth: qr.width + 16
        implicitHeight: qr.height + 16
        LoginQrImage {
            id: qr
            objectName: "qrImage"
            // Square, at least 180 across, at a whole number of pixels per module.
            readonly property int side: moduleCount > 0 ? Math.ceil(180 / moduleCount) * moduleCount : 180
            anchors.centerIn: parent
            width: side
            height: side
            // The QR code is a QImage, handed over as it is, and the linter of Qt 6.4 has no QML type for
            // QImage.
            // qmllint disable type property
            image: panel.vm.enrolment.setupQrCode
            // qmllint enable type property
        }
    }
    StyledText {
        classes: "secondary small"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: Tr.get("LoginTexts.SetupManualKey")
    }
    TextEdit {
        textFormat: TextEdit.PlainText
        objectName: "setupKey"
        Layout.alignment: Qt.AlignHCenter
        readOnly: true
        selectByMouse: true
        text: panel.vm.enrolment.setupKey
        color: Theme.palette.color("TextBrush")
        selectionColor: Theme.palette.color("PrimaryBrush")
        selectedTextColor: Theme.palette.color("OnPrimaryBrush")
        font.family: Theme.palette.fontFamily("MonoFont")
        font.pixelSize: Theme.palette.number("FontSize15")
    }
    LoginCodeBox {
        id: setupCodeBox
        objectName: "SetupCodeBox"
        Accessible.name: Tr.get("LoginTexts.SetupCodeLabel")
        text: panel.vm.fields.setupCode
        onTextEdited: panel.vm.fields.setupCode = text
    }
}
