import QtQuick 2.15
import "Palette.js" as Palette

Text {
    textFormat: Text.PlainText
    color: Palette.text
    font.pixelSize: 17
    font.bold: true
    font.family: "DejaVu Sans"
    elide: Text.ElideRight
}
