import QtQuick 2.15
import "Palette.js" as Palette

Text {
    textFormat: Text.PlainText
    color: Palette.mutedText
    font.pixelSize: 11
    font.family: "DejaVu Sans"
    elide: Text.ElideRight
}
