import QtQuick 2.15
import "Palette.js" as Palette

// A clickable text.
Text {
    id: link
    textFormat: Text.PlainText
    signal clicked()
    // The skin's link colour.
    color: enabled ? (typeof link_color_normal !== "undefined" && String(link_color_normal) !== "" ? String(link_color_normal) : Palette.link) : Palette.disabled
    font.pixelSize: 12
    font.family: "DejaVu Sans"
    font.underline: linkArea.containsMouse
    MouseArea {
        id: linkArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
