import QtQuick 2.15
import "Palette.js" as Palette

// Text of a window's title bar.
Text {
    textFormat: Text.PlainText
    color: Palette.titleText
    font.pixelSize: 14
    font.bold: true
    font.family: "DejaVu Sans"
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
