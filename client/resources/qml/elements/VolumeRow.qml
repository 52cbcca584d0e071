import QtQuick 2.15
import "Palette.js" as Palette

// "Volume": a slider from 0 to 100 and a percent field that follow each
// other; every text of the field is told as `recorded`.
Row {
    id: row
    property int stored: 100
    property int minimum: 0
    property alias slider: slider
    property alias field: field
    signal recorded(string text)
    spacing: 10

    function setValue(v) { slider.value = v }

    AgentText {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Volume") + widget.emptyString
        enabled: row.enabled
    }
    Slider {
        id: slider
        objectName: row.objectName + "Slider"
        anchors.verticalCenter: parent.verticalCenter
        width: 200
        enabled: row.enabled
        minimum: row.minimum
        value: row.stored
        onValueChanged: if (Math.round(value) !== Number(field.text)) field.text = String(Math.round(value))
    }
    LineEdit {
        id: field
        objectName: row.objectName + "Field"
        width: 50
        enabled: row.enabled
        inputMask: "b00"
        text: String(row.stored)
        onTextChanged: {
            if (text === "" || Number(text) > 100) {
                text = "100"
                return
            }
            if (Number(text) !== Math.round(slider.value)) slider.value = Number(text)
            row.recorded(text)
        }
        AgentText {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "%"
            color: Palette.mutedText
        }
    }
}
