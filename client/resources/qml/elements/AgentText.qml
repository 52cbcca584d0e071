import QtQuick 2.15
import "Palette.js" as Palette

// Plain text in the skin's normal font.
Text {
    textFormat: Text.PlainText
    color: enabled ? (typeof font_color_agent !== "undefined" && String(font_color_agent) !== "" ? String(font_color_agent) : Palette.text) : Palette.disabled
    font.family: typeof font_family_agent !== "undefined" && String(font_family_agent) !== "" ? String(font_family_agent) : "DejaVu Sans"
    font.pixelSize: typeof font_size_agent !== "undefined" && font_size_agent > 0 ? font_size_agent - 1 : 13
    font.bold: typeof font_bold_agent !== "undefined" ? font_bold_agent : false
    font.italic: typeof font_italic_agent !== "undefined" ? font_italic_agent : false
    elide: Text.ElideRight
}
