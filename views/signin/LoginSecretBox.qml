import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Localization
import Tarnivex.Themes

// A masked box; with `revealable`, a button at its right end shows the text in clear while it is held.
StyledTextField {
    id: box
    property bool revealable: false

    Layout.fillWidth: true
    echoMode: reveal.pressed ? TextInput.Normal : TextInput.Password
    passwordCharacter: "\u25CF"
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    rightPadding: (revealable ? reveal.width + 4 : 0) + 10

    T.AbstractButton {
        id: reveal
        objectName: box.objectName + "Reveal"
        visible: box.revealable && box.text.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        focusPolicy: Qt.NoFocus
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 14
                height: 9
                radius: 5
                color: "transparent"
                border.width: 1.5
                border.color: box.color
                Rectangle {
                    anchors.centerIn: parent
                    width: 4
                    height: 4
                    radius: 2
                    color: box.color
                }
            }
        }
    }
}
