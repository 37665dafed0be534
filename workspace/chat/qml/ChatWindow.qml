import QtQuick
import Tarnivex.Themes
import Tarnivex.Workspace.Chat

// The stand-alone window of one chat: its title is the chat's, its content the chat view. ChatWindow (C++)
// makes it and tells the chat when it is shown, closed and activated.
StyledWindow {
    id: window

    required property ChatSessionViewModel chat

    objectName: "ChatWindow"
    title: window.chat ? window.chat.title : ""
    width: 440
    height: 640
    minimumWidth: 360
    minimumHeight: 420

    ChatView {
        anchors.fill: parent
        chat: window.chat
    }
}
