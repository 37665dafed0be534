import QtQuick
import Tarnivex.Themes

// A top-level window: its content takes the font family `UiFont` and the size `FontSize13`, and the page
// colour of the variant in force.
Window {
    id: window

    Style.kind: "top-level"
    color: Theme.palette.color("PageBrush")
}
