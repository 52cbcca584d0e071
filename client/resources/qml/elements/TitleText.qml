import QtQuick 2.15
import "Palette.js" as Palette

// Text of a window's title bar.
Text {
    textFormat: Text.PlainText
    color: Palette.titleText
    font.pixelSize: 14
    font.bold: true
    // The skin's title family; the colour stays light on the drawn title bar.
    font.family: typeof font_family_title !== "undefined" && String(font_family_title) !== "" ? String(font_family_title) : "DejaVu Sans"
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
