import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// The branded side of the sign-in page, always in the dark brand variant whatever theme is chosen.
ThemeScope {
    id: hero
    requestedThemeVariant: AppThemes.kestovaDark
    readonly property var palette: Theme.palette

    component Feature: RowLayout {
        id: feature
        property string icon
        property string text
        // The hero's palette: an inline component reads nothing of the file around it by id.
        property var themePalette
        spacing: 8
        LineIcon {
            Layout.alignment: Qt.AlignVCenter
            kind: feature.icon
            implicitWidth: size
            implicitHeight: size
            foreground: feature.themePalette.color("SideAccentBrush")
        }
        StyledText {
            Layout.alignment: Qt.AlignVCenter
            text: feature.text
            color: feature.themePalette.color("SideMutedBrush")
            font.pixelSize: feature.themePalette.number("FontSize13")
        }
    }

    Item {
        objectName: "heroPanel"
        anchors.fill: parent
        clip: true

        BrushFill {
            objectName: "heroBackground"
            anchors.fill: parent
            brush: Brand.brush("KvHeroGradient")
        }
        Image {
            anchors.fill: parent
            source: Brand.wavesImage
            fillMode: Image.PreserveAspectCrop
            opacity: 0.8
        }

        Item {
            anchors.fill: parent
            anchors.leftMargin: 44
            anchors.topMargin: 40
            anchors.rightMargin: 44
            anchors.bottomMargin: 40

            Image {
                id: logo
                anchors.top: parent.top
                anchors.left: parent.left
                source: Brand.logoOnDarkImage
                sourceSize.height: 38
                height: 38
                fillMode: Image.PreserveAspectFit
            }

            ColumnLayout {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(460, parent.width)
                spacing: 14
                Text {
                    objectName: "heroTitle"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    font.family: hero.palette.fontFamily("UiFont")
                    font.pixelSize: hero.palette.number("FontSize34")
                    font.weight: 700
                    lineHeightMode: Text.FixedHeight
                    lineHeight: hero.palette.number("LineHeight42")
                    color: hero.palette.color("SideActiveTextBrush")
                    text: Tr.get("LoginTexts.HeroTitle").replace(/&/g, "&amp;").replace(/</g, "&lt;") + " "
                          + "<font color=\"" + hero.palette.color("SideAccentBrush") + "\">"
                          + Tr.get("LoginTexts.HeroTitleAccent").replace(/&/g, "&amp;").replace(/</g, "&lt;")
                          + "</font>"
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.family: hero.palette.fontFamily("UiFont")
                    font.pixelSize: hero.palette.number("FontSize15")
                    lineHeightMode: Text.FixedHeight
                    lineHeight: hero.palette.number("LineHeight23")
                    color: hero.palette.color("SideTextBrush")
                    text: Tr.get("LoginTexts.HeroDescription")
                }
            }

            Flow {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 24
                Feature {
                    themePalette: hero.palette
                    icon: "eclair"
                    text: Tr.get("LoginTexts.HeroFast")
                }
                Feature {
                    themePalette: hero.palette
                    icon: "securite"
                    text: Tr.get("LoginTexts.HeroSecure")
                }
                Feature {
                    themePalette: hero.palette
                    icon: "utilisateurs"
                    text: Tr.get("LoginTexts.HeroForIt")
                }
            }
        }
    }
}
