import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// A card of a section: a header with its title and, where there is one, a hint, then the card's own body.
StyledBorder {
    id: card
    property string title
    property string hint
    default property alias content: body.data
    property alias headerContent: headerExtra.data

    classes: "section"
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 0
        StyledBorder {
            classes: "card-header"
            Layout.fillWidth: true
            RowLayout {
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    StyledText {
                        objectName: "cardTitle"
                        classes: "heading"
                        Layout.fillWidth: true
                        text: card.title
                        elide: Text.ElideRight
                    }
                    StyledText {
                        classes: "secondary small"
                        Layout.fillWidth: true
                        visible: card.hint.length > 0
                        text: card.hint
                        wrapMode: Text.Wrap
                    }
                }
                RowLayout {
                    id: headerExtra
                    spacing: 10
                }
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
