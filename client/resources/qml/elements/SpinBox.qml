import QtQuick 2.15
import "Palette.js" as Palette

// A whole number kept within from..to, typed or stepped with the arrows.
Rectangle {
    id: spin
    property int value: 0
    property int from: 0
    property int to: 100
    property int stepSize: 1
    property alias field: input
    width: 100
    height: 30
    radius: 3
    color: Palette.field
    border.color: input.activeFocus ? Palette.fieldFocus : Palette.fieldBorder

    onValueChanged: input.text = String(value)
    function clamp(v) { return Math.max(from, Math.min(to, v)) }
    function step(n) { value = clamp(value + n * stepSize) }

    TextInput {
        id: input
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: arrows.left
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 16
        color: Palette.text
        validator: IntValidator { bottom: Math.min(-999999, spin.from); top: Math.max(999999, spin.to) }
        text: String(spin.value)
        onEditingFinished: {
            var v = spin.clamp(parseInt(text, 10) || spin.from)
            spin.value = v
            text = String(v)
        }
        Keys.onUpPressed: spin.step(1)
        Keys.onDownPressed: spin.step(-1)
    }
    Column {
        id: arrows
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "spinUp"
            text: "\u25b4"; color: Palette.mutedText; textFormat: Text.PlainText
            MouseArea { anchors.fill: parent; onClicked: spin.step(1) }
        }
        Text {
            objectName: "spinDown"
            text: "\u25be"; color: Palette.mutedText; textFormat: Text.PlainText
            MouseArea { anchors.fill: parent; onClicked: spin.step(-1) }
        }
    }
}
