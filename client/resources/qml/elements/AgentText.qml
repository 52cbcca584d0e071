import QtQuick 2.15
import "Palette.js" as Palette

// Plain text in the skin's normal font.
Text {
    textFormat: Text.PlainText
    color: enabled ? Palette.text : Palette.disabled
    font.pixelSize: 13
    font.family: "DejaVu Sans"
    elide: Text.ElideRight
}
