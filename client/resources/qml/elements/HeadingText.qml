import QtQuick 2.15
import "Palette.js" as Palette

// A heading in the skin's header font.
Text {
    textFormat: Text.PlainText
    color: typeof font_color_header !== "undefined" && String(font_color_header) !== "" ? String(font_color_header) : Palette.text
    font.family: typeof font_family_header !== "undefined" && String(font_family_header) !== "" ? String(font_family_header) : "DejaVu Sans"
    font.pixelSize: typeof font_size_header !== "undefined" && font_size_header > 0 ? font_size_header - 1 : 17
    font.bold: typeof font_bold_header !== "undefined" ? font_bold_header : true
    font.italic: typeof font_italic_header !== "undefined" ? font_italic_header : false
    elide: Text.ElideRight
}
