import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// Progress of a downloading update.
Rectangle {
    id: root
    width: 480
    height: 100
    color: Palette.window
    border.color: Palette.frame

    Image {
        anchors.fill: parent
        source: typeof url_chat_update_bg !== "undefined" ? url_chat_update_bg : ""
    }
    Logo {
        id: logo
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 60; height: 60
        pixelSize: 20
        source: typeof url_logo !== "undefined" ? url_logo : ""
    }
    Column {
        anchors.left: logo.right
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Text {
            textFormat: Text.PlainText
            objectName: "progressMessage"
            width: parent.width
            elide: Text.ElideRight
            text: message
            color: typeof font_color_call_message !== "undefined" ? font_color_call_message : Palette.text
            font.family: typeof font_family_call_message !== "undefined" ? font_family_call_message : "DejaVu Sans"
            font.pixelSize: typeof font_size_call_message !== "undefined" ? font_size_call_message : 13
            font.bold: typeof font_bold_call_message !== "undefined" ? !!font_bold_call_message : false
            font.italic: typeof font_italic_call_message !== "undefined" ? !!font_italic_call_message : false
            font.underline: typeof font_underline_call_message !== "undefined" ? !!font_underline_call_message : false
        }
        Rectangle {
            objectName: "progressBar"
            width: parent.width
            height: 14
            radius: 7
            color: Palette.buttonAlter
            border.color: Palette.fieldBorder
            Rectangle {
                objectName: "progressFill"
                height: parent.height
                radius: 7
                width: parent.width * Math.max(0, Math.min(100, progressValue)) / 100
                color: Palette.button
            }
        }
    }
}
