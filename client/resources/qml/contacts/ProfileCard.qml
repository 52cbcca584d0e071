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
                AgentText { width: 100; color: Palette.mutedText; text: modelData[0] + widget.emptyString }
                AgentText {
                    objectName: "profileValue_" + index
                    width: card.width - frame.width - links.width - 160
                    textFormat: Text.PlainText
                    text: modelData[1]
                }
            }
        }
    }
}
