import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// The own profile: picture with load and remove, the main fields, and
// Save, Cancel and Apply.
Item {
    id: root
    objectName: "userProfileRoot"
    width: 600
    height: 350
    property int revision: 0
    property string pictureSource: "image://avatars/" + encodeURIComponent(userInfo.jid) + "@-@-@" + revision
    function tr(text) { return text + widget.emptyString }

    Connections {
        target: widget
        function onImageChanged(path) { root.pictureSource = ""; root.pictureSource = "image://loaded_images/" + encodeURIComponent(path) }
    }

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
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { height: 24; width: 24; objectName: "titleLogo"; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("My profile")) }
        }
    }
    ProfileCard {
        id: card
        x: 12; y: 52
        width: root.width - 24
        height: root.height - 52 - 60
        picture: root.pictureSource
        showLinks: true
        rows: [[qsTr("User ID:"), userInfo.jid], [qsTr("Last name:"), userInfo.familyName],
               [qsTr("First name:"), userInfo.givenName], [qsTr("Email:"), userInfo.email]]
        onLoadPicture: widget.addPicture()
        onRemovePicture: widget.removePicture()
    }
    // The status text others see beside the status.
    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        spacing: 6
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: root.tr(qsTr("Status text:"))
            font.pixelSize: 12
        }
        LineEdit {
            id: statusField
            objectName: "profileStatusText"
            width: Math.max(120, root.width - 24 - 80 - buttons.width - 18)
            text: widget.statusText
            maximumLength: 200
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        spacing: 8
        Button { objectName: "profileSave"; text: root.tr(qsTr("Save")); onClicked: { widget.setEditedStatusText(statusField.text); widget.save() } }
        Button { objectName: "profileCancel"; alter: true; text: root.tr(qsTr("Cancel")); onClicked: widget.cancel() }
        Button { objectName: "profileApply"; alter: true; text: root.tr(qsTr("Apply")); onClicked: { widget.setEditedStatusText(statusField.text); widget.apply() } }
    }
}
