import QtQuick 2.15
import "Palette.js" as Palette

// Two-state button; `state` is "on" or "off" and flips on every click.
Rectangle {
    id: toggle
    property string textOn: ""
    property string textOff: ""
    signal clicked()

    state: "off"
    states: [
        State { name: "on" },
        State { name: "off" }
    ]
    width: Math.max(96, label.implicitWidth + 28)
    height: 30
    radius: 4
    color: state === "on" ? Palette.button : Palette.buttonAlter
    border.width: state === "on" ? 0 : 1
    border.color: Palette.fieldBorder

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: toggle.state === "on" ? toggle.textOn : toggle.textOff
        color: toggle.state === "on" ? "#ffffff" : Palette.text
        font.pixelSize: 13
        font.family: "DejaVu Sans"
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            toggle.state = toggle.state === "on" ? "off" : "on"
            toggle.clicked()
        }
    }
}
