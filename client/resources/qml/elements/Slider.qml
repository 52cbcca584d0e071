import QtQuick 2.15
import "Palette.js" as Palette

Item {
    id: slider
    property real value: 0
    property real minimum: 0
    property real maximum: 100
    signal stopEdit()

    width: 200
    height: 20
    readonly property real ratio: maximum > minimum ? (value - minimum) / (maximum - minimum) : 0

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width; height: 4; radius: 2
        color: Palette.buttonAlter
        Rectangle {
            width: knob.x + knob.width / 2; height: parent.height; radius: 2
            color: Palette.button
        }
    }
    Rectangle {
        id: knob
        objectName: "sliderKnob"
        width: 14; height: 14; radius: 7
        anchors.verticalCenter: parent.verticalCenter
        x: Math.max(0, Math.min(1, slider.ratio)) * (slider.width - width)
        color: Palette.field
        border.color: Palette.button
        border.width: 2
    }
    MouseArea {
        anchors.fill: parent
        function setFrom(mx) {
            var r = Math.max(0, Math.min(1, (mx - knob.width / 2) / (slider.width - knob.width)))
            slider.value = slider.minimum + r * (slider.maximum - slider.minimum)
        }
        onPressed: setFrom(mouse.x)
        onPositionChanged: if (pressed) setFrom(mouse.x)
        onReleased: slider.stopEdit()
    }
}
