import QtQuick 2.15
import "Palette.js" as Palette

// A field label of the settings pages, in the skin's field-key font.
AgentText {
    color: typeof font_color_settings_field_key !== "undefined" && String(font_color_settings_field_key) !== "" ? String(font_color_settings_field_key) : Palette.text
    font.family: typeof font_family_settings_field_key !== "undefined" && String(font_family_settings_field_key) !== "" ? String(font_family_settings_field_key) : "DejaVu Sans"
    font.bold: typeof font_bold_settings_field_key !== "undefined" ? font_bold_settings_field_key : true
    font.italic: typeof font_italic_settings_field_key !== "undefined" ? font_italic_settings_field_key : false
}
