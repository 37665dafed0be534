import QtQuick
import QtQuick.Templates as T

// The watermark of a text box, shown while the box is empty. In a centred box the caret of an empty box
// stands in the middle, where the first character will go, so its watermark steps aside while the box has
// the focus rather than be split by the caret.
Text {
    required property T.TextField box

    x: box.leftPadding
    y: box.topPadding
    width: box.width - box.leftPadding - box.rightPadding
    height: box.height - box.topPadding - box.bottomPadding
    visible: box.length === 0 && box.preeditText.length === 0
             && !(box.activeFocus && box.horizontalAlignment === TextInput.AlignHCenter)
    text: box.placeholderText
    color: box.placeholderTextColor
    font: box.font
    elide: Text.ElideRight
    horizontalAlignment: box.horizontalAlignment
    verticalAlignment: box.verticalAlignment
}
