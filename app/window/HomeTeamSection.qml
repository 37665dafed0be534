import QtQuick
import QtQuick.Layouts
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace

// The Team section: the summary, the error banner, and one row per technician of the organisation with
// their presence and running support sessions.
HomeSectionArea {
    id: section
    required property TeamViewModel team

    maximumContentWidth: 880

    HomeCard {
        objectName: "teamCard"
        title: Tr.get("TeamTexts.Title")
        hint: section.team ? section.team.summary : ""

        HomeBanner {
            objectName: "teamError"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.bottomMargin: 14
            visible: section.team !== null && section.team.hasError
            danger: true
            text: section.team ? section.team.errorMessage : ""
        }

        ColumnLayout {
            objectName: "teamMembers"
            Layout.fillWidth: true
            spacing: 0
            // The delegate is built in this file's context and reads the section by its id. qmllint 6.4
            // reports every id read across a component boundary as unqualified (the pragma that marks a
            // component as bound to its file, ComponentBehavior, comes with Qt 6.5).
            // qmllint disable unqualified
            Repeater {
                model: section.team ? section.team.members : null
                delegate: StyledBorder {
                    id: member
                    required property TeamMemberItem item
                    required property int index
                    objectName: "teamMember" + index
                    classes: "row"
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 12
                        StyledBorder {
                            classes: "avatar"
                            StyledText { anchors.centerIn: parent; text: member.item.initials }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            StyledText {
                                classes: "heading"
                                Layout.fillWidth: true
                                text: member.item.name
                                elide: Text.ElideRight
                            }
                            StyledText {
                                classes: "secondary small"
                                Layout.fillWidth: true
                                text: member.item.roleLabel
                                elide: Text.ElideRight
                            }
                        }
                        StyledText {
                            classes: "secondary small"
                            visible: member.item.hasAssistances
                            text: member.item.assistancesLabel
                        }
                        StyledBorder {
                            classes: member.item.isOnline ? "badge success" : "badge"
                            StyledText { classes: "small"; text: member.item.statusLabel }
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
