import QtQuick 2.15
import "Palette.js" as Palette

// Small text in the skin's small-text font.
Text {
    textFormat: Text.PlainText
    color: typeof font_color_small_text !== "undefined" && String(font_color_small_text) !== "" ? String(font_color_small_text) : Palette.mutedText
    font.family: typeof font_family_small_text !== "undefined" && String(font_family_small_text) !== "" ? String(font_family_small_text) : "DejaVu Sans"
    font.pixelSize: typeof font_size_small_text !== "undefined" && font_size_small_text > 0 ? font_size_small_text - 1 : 11
    font.bold: typeof font_bold_small_text !== "undefined" ? font_bold_small_text : false
    font.italic: typeof font_italic_small_text !== "undefined" ? font_italic_small_text : false
    elide: Text.ElideRight
}
