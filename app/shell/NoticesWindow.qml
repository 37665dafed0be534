import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The licence notices of everything the console ships: a short introduction, the attribution of the
// IP-address data, and the notices in a scrolling monospaced block with a scroll bar that shows whenever
// there is more to see. The texts are read when the window is built, centred on its owner. Its Close button
// and Escape close it.
StyledWindow {
    id: window
    readonly property var themePalette: Theme.palette
    // The window it belongs to; none centres it on the screen.
    property var owner: null
    // The first of "Consolas, DejaVu Sans Mono, monospace" that this computer has.
    readonly property string monospaceFamily: {
        const installed = Qt.fontFamilies()
        return installed.includes("Consolas") ? "Consolas"
             : installed.includes("DejaVu Sans Mono") ? "DejaVu Sans Mono" : "monospace"
    }

    title: Tr.get("AccountTexts.NoticesWindowTitle")
    width: 640
    height: 560
    minimumWidth: 380
    minimumHeight: 300
    transientParent: owner
    x: owner ? owner.x + (owner.width - width) / 2 : (Screen.width - width) / 2
    y: owner ? owner.y + (owner.height - height) / 2 : (Screen.height - height) / 2

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 0

        StyledText {
            objectName: "noticesIntro"
            classes: "secondary small"
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            text: Tr.get("AccountTexts.NoticesIntro")
            wrapMode: Text.Wrap
        }
        StyledText {
            objectName: "ipDataAttribution"
            classes: "secondary small"
            Layout.fillWidth: true
            Layout.bottomMargin: 10
            text: Tr.get("AccountTexts.IpDataAttribution")
            wrapMode: Text.Wrap
        }

        // A card without inner spacing: the block scrolls right up to its edges.
        Item {
            id: card
            Layout.fillWidth: true
            Layout.fillHeight: true
            Style.kind: "border"
            Style.classes: "card"
            readonly property var styleValues: Style.values

            StyledFace {
                anchors.fill: parent
                radius: card.styleValues.cornerRadius ?? 0
                color: card.Style.faceBackground
                borderColor: card.Style.faceBorder
                thickness: card.styleValues.borderThickness ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
            }

            ScrollView {
                id: scroller
                anchors.fill: parent
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                // Shown whenever the notices are longer than the card, not only while they move.
                ScrollBar.vertical: ScrollBar {
                    id: bar
                    objectName: "noticesScrollBar"
                    parent: scroller
                    x: scroller.width - width - 2
                    y: 2
                    height: scroller.height - 4
                    policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    // The notices are long: the handle stays large enough to be seen and grabbed.
                    minimumSize: 0.08
                    padding: 2
                    contentItem: Rectangle {
                        implicitWidth: 6
                        radius: 3
                        color: window.themePalette.color(bar.pressed || bar.hovered ? "TextBrush"
                                                                                    : "MutedTextBrush")
                    }
                }
                contentWidth: availableWidth

                TextEdit {
                    id: notices
                    objectName: "Notices"
                    width: parent ? parent.width : 0
                    padding: 12
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    color: card.Style.foreground
                    font.family: window.monospaceFamily
                    font.pixelSize: 12
                }
            }
        }

        StyledButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 10
            text: Tr.get("ScreenTexts.Close")
            onClicked: window.close()
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }

    Component.onCompleted: notices.text = ThirdPartyNotices.read()
}
