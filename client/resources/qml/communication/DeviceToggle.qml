import QtQuick 2.15
import "../elements/Palette.js" as Palette

// One device switch of the call page.
Rectangle {
    id: t
    property string label: ""
    property bool on: true
    signal toggled(bool on)
    width: parent ? parent.width : 100
    height: 21
    radius: 3
    color: on ? Palette.button : Palette.buttonAlter
    border.color: Palette.fieldBorder
    border.width: on ? 0 : 1
    Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: t.label; font.pixelSize: 11; font.family: "DejaVu Sans"; color: t.on ? "#ffffff" : Palette.text }
    MouseArea { anchors.fill: parent; onClicked: t.toggled(!t.on) }
}
