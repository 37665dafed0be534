import QtQuick
import QtQuick.Templates as T

// The watermark of a text box, shown while the box is empty.
Text {
    required property T.TextField box

    x: box.leftPadding
    y: box.topPadding
    width: box.width - box.leftPadding - box.rightPadding
    height: box.height - box.topPadding - box.bottomPadding
    visible: box.length === 0 && box.preeditText.length === 0
    text: box.placeholderText
    color: box.placeholderTextColor
    font: box.font
    elide: Text.ElideRight
    horizontalAlignment: box.horizontalAlignment
    verticalAlignment: box.verticalAlignment
}
