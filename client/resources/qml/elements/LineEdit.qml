import QtQuick 2.15
import "Palette.js" as Palette

// One-line text field.
Rectangle {
    id: edit
    property alias text: input.text
    property alias inputMask: input.inputMask
    property alias echoMode: input.echoMode
    property alias validator: input.validator
    property alias maximumLength: input.maximumLength
    property alias readOnly: input.readOnly
    property alias input: input
    property alias placeholder: placeholder
    property string placeholderText: ""
    property Item nextTab: null
    signal accepted()

    width: 200
    height: 28
    radius: 3
    color: enabled ? Palette.field : Palette.window
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Palette.fieldFocus : Palette.fieldBorder

    TextInput {
        id: input
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        color: Palette.text
        font.pixelSize: 13
        font.family: "DejaVu Sans"
        activeFocusOnTab: true
        KeyNavigation.tab: edit.nextTab
        onAccepted: edit.accepted()
    }
    Text {
        id: placeholder
        textFormat: Text.PlainText
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        text: edit.placeholderText
        color: Palette.disabled
        font: input.font
        visible: input.text.length === 0 && !input.activeFocus
    }
    function forceInputFocus() { input.forceActiveFocus() }
}
