import QtQuick
import Tarnivex.Workspace.Chat

// One row of the chat list: a message or a file, each with its own template.
Item {
    id: root

    required property QtObject row
    required property bool isFile
    required property ChatSessionViewModel chat

    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: root.width
        Component.onCompleted: {
            if (root.isFile)
                loader.setSource("ChatFileRow.qml", { row: root.row, chat: root.chat })
            else
                loader.setSource("ChatTextRow.qml", { row: root.row })
        }
    }
}
