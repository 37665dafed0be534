import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// One tab header: the link dot, the label, the microphone and unread marks of the view's chat, and the
// close button. Rounded at the top, in the side menu's selected colours while selected.
Rectangle {
    id: header

    required property ScreenTab modelData
    required property int index
    // The tab's chat (none without a chat).
    readonly property ScreenChat chat: modelData.chat

    signal select(int tabIndex)
    signal closeView(int tabIndex)

    objectName: "ScreenTab"
    implicitWidth: row.implicitWidth
    implicitHeight: 34
    radius: 8
    color: modelData.isSelected ? Theme.palette.color("SideActiveBrush")
           : hover.hovered ? Theme.palette.color("SideHoverBrush") : "transparent"
    border.width: modelData.isSelected ? 1 : 0
    border.color: Theme.palette.color("SideActiveRingBrush")

    HoverHandler { id: hover }

    // The bottom corners stay square.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: header.radius
        color: header.color
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "ScreenTabButton"
            implicitWidth: Math.min(280, content.implicitWidth + 16)
            implicitHeight: 34
            Layout.fillHeight: true
            Accessible.name: header.modelData.title
            Accessible.role: Accessible.PageTab

            TapHandler { onTapped: header.select(header.index) }
            ScreenTipArea { text: header.modelData.title }

            RowLayout {
                id: content
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 6
                spacing: 8
                Rectangle {
                    objectName: "ScreenTabLink"
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: header.modelData.isLinkOk ? Theme.palette.color("SuccessBrush")
                           : header.modelData.isLinkWarning ? Theme.palette.color("WarningBrush")
                           : header.modelData.isLinkFailed ? Theme.palette.color("DangerBrush")
                           : Theme.palette.color("SideMutedBrush")
                }
                StyledText {
                    text: header.modelData.label
                    elide: Text.ElideRight
                    color: header.modelData.isSelected ? Theme.palette.color("SideActiveTextBrush")
                                                       : Theme.palette.color("SideTextBrush")
                    Layout.fillWidth: true
                    Layout.maximumWidth: 200
                }
                LineIcon {
                    kind: "micro"
                    size: 13
                    implicitWidth: 13
                    implicitHeight: 13
                    visible: header.chat ? header.chat.isMicrophoneOn : false
                    ScreenTipArea { text: Tr.get("ScreenTexts.TabMicrophoneTip") }
                }
                StyledBorder {
                    classes: "count"
                    visible: header.chat ? header.chat.hasUnread : false
                    StyledText { text: header.chat ? header.chat.unreadLabel : "" }
                }
            }
        }
        StyledButton {
            objectName: "ScreenTabClose"
            classes: "tool icon"
            padding: 6
            Accessible.name: Tr.get("ScreenTexts.CloseScreen")
            contentItem: ScreenToolContent { icon: "fermer"; iconSize: 12 }
            onClicked: header.closeView(header.index)
            ScreenTipArea { text: Tr.get("ScreenTexts.CloseTip") }
        }
    }
}
