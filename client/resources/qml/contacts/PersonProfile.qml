import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// Another person's card: status, name, picture and fields, read only.
Item {
    id: root
    objectName: "personProfileRoot"
    width: 600
    height: 350
    function tr(text) { return text + widget.emptyString }

    Window {
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 100
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 8
            Image {
                objectName: "personStatus"
                anchors.verticalCenter: parent.verticalCenter
                source: Pictures.statusImage(userInfo.status)
            }
            Text {
                objectName: "personName"
                width: parent.width - 30
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // The skin's header family; light on the drawn title bar.
                color: "#ffffff"
                font.pixelSize: 15
                font.bold: typeof font_bold_header !== "undefined" ? font_bold_header : true
                font.family: Pictures.pick(typeof font_family_header !== "undefined" ? font_family_header : "", "DejaVu Sans")
                text: userInfo.name
            }
        }
    }
    ProfileCard {
        x: 12; y: 52
        width: root.width - 24
        height: root.height - 64
        picture: "image://avatars/" + encodeURIComponent(userInfo.jid)
        rows: [[qsTr("User ID:"), userInfo.jid], [qsTr("Last name:"), userInfo.familyName],
               [qsTr("First name:"), userInfo.givenName], [qsTr("Nick name:"), userInfo.nick],
               [qsTr("Email:"), userInfo.email]]
    }
}
