import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// Cards of the people found, each with "Add" and a "profile" link.
Item {
    id: section
    objectName: "searchResults"
    signal close()
    onClose: searchContactResultModel.clear()

    HeadingText {
        id: title
        objectName: "searchResultTitle"
        x: 12
        text: searchContactResultWindow.resultText + widget.emptyString
    }
    Rectangle {
        anchors.top: title.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: closeButton.top
        anchors.margins: 12
        color: "#ffffff"
        border.color: Palette.frame
        GridView {
            id: grid
            objectName: "searchResultGrid"
            anchors.fill: parent
            anchors.margins: 4
            anchors.rightMargin: 12
            clip: true
            cellWidth: 240
            cellHeight: 150
            snapMode: GridView.SnapToRow
            model: searchContactResultModel
            delegate: Item {
                id: card
                objectName: "searchCard_" + index
                width: 240
                height: 150
                readonly property string place: searchContactResultModel.placeLine(country, city)
                Rectangle {
                    id: pictureFrame
                    x: 6; y: 6; width: 100; height: 100
                    border.color: "#9e9e9e"
                    // The skin's picture frame.
                    Image {
                        objectName: "searchCardFrame"
                        anchors.fill: parent
                        source: Pictures.avatarFrame()
                    }
                    Image {
                        anchors.fill: parent
                        anchors.margins: 2
                        fillMode: Image.PreserveAspectFit
                        sourceSize.width: 100
                        sourceSize.height: 100
                        source: avatar
                    }
                }
                Column {
                    anchors.left: pictureFrame.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    y: 6
                    spacing: 4
                    AgentText {
                        objectName: "searchCardName"
                        visible: fullName !== ""
                        width: parent.width
                        textFormat: Text.PlainText
                        font.bold: true
                        text: fullName
                    }
                    AgentText {
                        visible: card.place !== ""
                        width: parent.width
                        textFormat: Text.PlainText
                        text: card.place
                    }
                    Row {
                        spacing: 6
                        AgentText {
                            objectName: "searchCardAccount"
                            width: Math.min(implicitWidth, 70)
                            textFormat: Text.PlainText
                            text: account
                        }
                        LinkText {
                            objectName: "searchCardProfile"
                            text: qsTr("profile") + widget.emptyString
                            onClicked: searchContactResultWindow.profile(fullAccount)
                        }
                    }
                }
                Button {
                    id: addButton
                    objectName: "searchCardAdd"
                    property bool added: inList
                    anchors.left: pictureFrame.right
                    anchors.leftMargin: 8
                    anchors.bottom: pictureFrame.bottom
                    enabled: !added
                    text: (added ? qsTr("Added") : qsTr("Add")) + widget.emptyString
                    onClicked: { if (added) return; added = true; searchContactResultWindow.add(fullAccount) }
                }
            }
        }
        ScrollBar {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 8
            scrollArea: grid
        }
    }
    Button {
        id: closeButton
        objectName: "searchClose"
        x: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        alter: true
        text: qsTr("Close") + widget.emptyString
        onClicked: section.close()
    }
}
