import QtQuick 2.15
import "../elements/Palette.js" as Palette

// A short hint; the tool-tip view stretches it to the size it is given.
Rectangle {
    id: tip
    objectName: "toolTipRoot"
    property string text: typeof label !== "undefined" ? label : ""
    width: hint.implicitWidth + 20
    height: 30
    color: "#fffbe6"
    border.color: Palette.frame
    radius: 4
    Text {
        id: hint
        objectName: "toolTipText"
        anchors.centerIn: parent
        text: tip.text
        textFormat: Text.PlainText
        color: Palette.mutedText
        font.pixelSize: 12
        font.family: "DejaVu Sans"
    }
}
