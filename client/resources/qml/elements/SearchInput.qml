import QtQuick 2.15
import "Palette.js" as Palette

// A search field with a clear button.
LineEdit {
    id: search
    radius: height / 2
    placeholderText: qsTr("Search")
    input.anchors.rightMargin: 24
    // The skin's search fonts: typed text and placeholder.
    input.objectName: "searchText"
    input.color: skinValue(typeof font_color_search_text !== "undefined" ? font_color_search_text : "", Palette.text)
    input.font.family: skinValue(typeof font_family_search_text !== "undefined" ? font_family_search_text : "", "DejaVu Sans")
    input.font.pixelSize: typeof font_size_search_text !== "undefined" && font_size_search_text > 0 ? font_size_search_text - 1 : 13
    placeholder.objectName: "searchPlaceholder"
    placeholder.color: skinValue(typeof font_color_search_placeholder !== "undefined" ? font_color_search_placeholder : "", Palette.disabled)
    placeholder.font.family: skinValue(typeof font_family_search_placeholder !== "undefined" ? font_family_search_placeholder : "", "DejaVu Sans")
    placeholder.font.pixelSize: typeof font_size_search_placeholder !== "undefined" && font_size_search_placeholder > 0 ? font_size_search_placeholder - 1 : 13
    placeholder.font.italic: typeof font_itallic_search_placeholder !== "undefined" && String(font_itallic_search_placeholder) !== "" ? font_itallic_search_placeholder : true
    function skinValue(value, fallback) {
        return (value !== undefined && value !== null && String(value) !== "") ? String(value) : fallback
    }
    Text {
        textFormat: Text.PlainText
        objectName: "searchClear"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "\u00d7"
        color: Palette.mutedText
        font.pixelSize: 16
        visible: search.text.length > 0
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: search.text = ""
        }
    }
}
