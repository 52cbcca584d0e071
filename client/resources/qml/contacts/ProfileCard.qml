import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// Panel of a profile: the framed picture (with its links in the own
// profile) and label/value rows.
Rectangle {
    id: card
    property string picture: ""
    property bool showLinks: false
    property var rows: []
    signal loadPicture()
    signal removePicture()
    color: "#ffffff"
    border.color: Palette.frame
    // The skin's panel.
    BorderImage {
        objectName: "profilePanel"
        anchors.fill: parent
        border { left: 8; top: 8; right: 8; bottom: 8 }
        source: Pictures.pick(typeof url_chat_fieldset_body !== "undefined" ? url_chat_fieldset_body : "", "")
    }

    Column {
        id: links
        visible: card.showLinks
        x: 12; y: 12
        width: visible ? 110 : 0
        spacing: 8
        LinkText { objectName: "profileLoadPicture"; font.underline: true; text: qsTr("Load picture") + widget.emptyString; onClicked: card.loadPicture() }
        LinkText { objectName: "profileRemovePicture"; font.underline: true; text: qsTr("Remove picture") + widget.emptyString; onClicked: card.removePicture() }
    }
    Rectangle {
        id: frame
        anchors.left: links.right
        anchors.leftMargin: 12
        y: 12
        width: 104; height: 104
        border.color: "#9e9e9e"
        // The skin's picture frame.
        Image {
            objectName: "profilePictureFrame"
            anchors.fill: parent
            source: Pictures.avatarFrame()
        }
        Image {
            objectName: "profilePicture"
            anchors.fill: parent
            anchors.margins: 2
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 100
            sourceSize.height: 100
            source: card.picture
            cache: false
        }
    }
    Column {
        anchors.left: frame.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        spacing: 8
        Repeater {
            model: card.rows
            Row {
                spacing: 8
                // Labels in the skin's field-key font, values in its field-value font.
                AgentText {
                    objectName: "profileKey_" + index
                    width: 100
                    text: modelData[0] + widget.emptyString
                    color: Pictures.pick(typeof font_color__profile_field_key !== "undefined" ? font_color__profile_field_key : "", Palette.mutedText)
                    font.family: Pictures.pick(typeof font_family_profile_field_key !== "undefined" ? font_family_profile_field_key : "", "DejaVu Sans")
                    font.bold: typeof font_bold__profile_field_key !== "undefined" ? font_bold__profile_field_key : false
                }
                AgentText {
                    objectName: "profileValue_" + index
                    color: Pictures.pick(typeof font_color__profile_field_value !== "undefined" ? font_color__profile_field_value : "", Palette.text)
                    font.family: Pictures.pick(typeof font_family_profile_field_value !== "undefined" ? font_family_profile_field_value : "", "DejaVu Sans")
                    font.bold: typeof font_bold__profile_field_value !== "undefined" ? font_bold__profile_field_value : false
                    width: card.width - frame.width - links.width - 160
                    textFormat: Text.PlainText
                    text: modelData[1]
                }
            }
        }
    }
}
