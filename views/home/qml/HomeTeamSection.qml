import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Team

// The Team section: the organisation's summary, the error banner, and one row per technician with an
// initials avatar and presence dot, the name, the running support sessions, the role and e-mail address,
// and the online state. It only displays: the home page's model loads and refreshes the team.
HomeSectionArea {
    id: section
    required property TeamViewModel team

    maximumContentWidth: 880

    HomeCard {
        objectName: "teamCard"
        title: Tr.get("TeamTexts.Title")
        hint: section.team ? section.team.summary : ""

        StyledBorder {
            objectName: "teamError"
            classes: "alert"
            Layout.fillWidth: true
            Layout.topMargin: 14
            visible: section.team !== null && section.team.hasError
            RowLayout {
                spacing: 10
                LineIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    kind: "alerte"
                    size: 18
                    implicitWidth: 18
                    implicitHeight: 18
                    foreground: errorText.color
                }
                StyledText {
                    id: errorText
                    objectName: "bannerText"
                    Layout.fillWidth: true
                    text: section.team ? section.team.errorMessage : ""
                    wrapMode: Text.Wrap
                }
            }
        }

        ColumnLayout {
            objectName: "teamMembers"
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            spacing: 0
            Repeater {
                model: section.team ? section.team.members : null
                // The list's first row has no rule along its top: the card header's line stands right above it.
                delegate: StyledBorder {
                    id: member
                    required property TeamMemberItem item
                    required property int index

                    objectName: "teamMember" + index
                    classes: "row"
                    withoutTop: index === 0
                    face.objectName: "rowFace"
                    Layout.fillWidth: true

                    RowLayout {
                        spacing: 14

                        // The avatar with the presence dot over its corner; its tip says the state.
                        Item {
                            objectName: "memberAvatar"
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: avatar.implicitWidth
                            implicitHeight: avatar.implicitHeight
                            StyledToolTipArea { text: member.item.statusLabel }
                            StyledBorder {
                                id: avatar
                                classes: "avatar"
                                anchors.fill: parent
                                StyledText {
                                    objectName: "memberInitials"
                                    anchors.centerIn: parent
                                    text: member.item.initials
                                }
                            }
                            StyledEllipse {
                                objectName: "presence"
                                classes: "presence" + (member.item.isOnline ? " online" : "")
                                         + (member.item.hasAssistances ? " session" : "")
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2

                            // The name and the badge side by side, 8 apart; the badge goes under the name,
                            // 4 below it, when both do not fit the column.
                            Item {
                                id: nameLine
                                readonly property bool wraps: badge.visible
                                    && memberName.implicitWidth + 8 + badge.implicitWidth > width
                                readonly property real lineHeight: Math.max(memberName.implicitHeight,
                                    badge.visible && !wraps ? badge.implicitHeight : 0)
                                Layout.fillWidth: true
                                implicitWidth: memberName.implicitWidth
                                               + (badge.visible ? 8 + badge.implicitWidth : 0)
                                implicitHeight: wraps ? lineHeight + 4 + badge.implicitHeight : lineHeight
                                StyledText {
                                    id: memberName
                                    objectName: "memberName"
                                    width: Math.min(implicitWidth, nameLine.width)
                                    height: nameLine.lineHeight
                                    verticalAlignment: Text.AlignVCenter
                                    font.weight: 600
                                    text: member.item.name
                                    elide: Text.ElideRight
                                }
                                StyledBorder {
                                    id: badge
                                    objectName: "assistancesBadge"
                                    classes: "badge info"
                                    visible: member.item.hasAssistances
                                    x: nameLine.wraps ? 0 : memberName.width + 8
                                    y: nameLine.wraps ? nameLine.lineHeight + 4
                                                      : (nameLine.lineHeight - height) / 2
                                    width: Math.min(implicitWidth, nameLine.width)
                                    height: implicitHeight
                                    StyledText {
                                        objectName: "assistancesLabel"
                                        text: member.item.assistancesLabel
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                            StyledText {
                                objectName: "memberDetail"
                                classes: "secondary small"
                                Layout.fillWidth: true
                                text: member.item.roleLabel + "  ·  " + member.item.email
                                elide: Text.ElideRight
                            }
                        }

                        StyledText {
                            objectName: "memberState"
                            classes: "secondary small"
                            Layout.alignment: Qt.AlignVCenter
                            text: member.item.statusLabel
                        }
                    }
                }
            }
        }
    }
}
