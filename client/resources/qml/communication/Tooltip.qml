import QtQuick 2.15
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// A short hint; the tool-tip view stretches it to the size it is given.
Rectangle {
    id: tip
    objectName: "toolTipRoot"
    property string text: typeof label !== "undefined" ? label : ""
    width: hint.implicitWidth + 20
    height: 30
    color: "#fffbe6"
    border.color: Palette.frame
    radius: 4
    // The skin's tool-tip picture and search-placeholder font.
    BorderImage {
        objectName: "toolTipBackground"
        anchors.fill: parent
        border { left: 8; top: 8; right: 8; bottom: 8 }
        source: Pictures.pick(typeof url_tooltip !== "undefined" ? url_tooltip : "", "")
    }
    Text {
        id: hint
        objectName: "toolTipText"
        anchors.centerIn: parent
        text: tip.text
        textFormat: Text.PlainText
        color: Pictures.pick(typeof font_color_search_placeholder !== "undefined" ? font_color_search_placeholder : "", Palette.mutedText)
        font.pixelSize: 12
        font.italic: typeof font_itallic_search_placeholder !== "undefined" ? font_itallic_search_placeholder : false
        font.family: Pictures.pick(typeof font_family_search_placeholder !== "undefined" ? font_family_search_placeholder : "", "DejaVu Sans")
    }
}
