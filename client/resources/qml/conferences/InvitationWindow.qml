import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// An invitation to a conference: who invites, the topic and the times, and
// Accept (while it may be entered), Save and Refuse.
FocusScope {
    id: root
    objectName: "invitationRoot"
    width: 400
    height: 200
    function tr(text) { return text + widget.emptyString }
    function skinValue(value, fallback) {
        return value !== undefined && value !== null && String(value) !== "" ? value : fallback
    }
    readonly property color messageColour: skinValue(typeof font_color_call_message !== "undefined"
                                                     ? font_color_call_message : "", Palette.text)
    readonly property string messageFamily: skinValue(typeof font_family_call_message !== "undefined"
                                                      ? font_family_call_message : "", "DejaVu Sans")
    readonly property color phoneColour: skinValue(typeof font_color_call_phone !== "undefined"
                                                   ? font_color_call_phone : "", Palette.mutedText)
    readonly property string phoneFamily: skinValue(typeof font_family_call_phone !== "undefined"
                                                    ? font_family_call_phone : "", "DejaVu Sans")

    component Line: Text {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: root.phoneColour
        font.family: root.phoneFamily
        font.pixelSize: 13
    }

    Window {
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
            hideVisible: false
            onCloseClicked: model.onCancel()
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { objectName: "titleLogo"; height: 24; width: 24; source: Pictures.logo() }
            TitleText { objectName: "invitationTitle"; text: "\u2014 " + root.tr(qsTr("Invitation to the conference")) }
        }
    }
    Rectangle {
        id: area
        objectName: "invitationArea"
        x: 12; y: 50
        width: root.width - 24
        height: root.height - 100
        color: "#ffffff"
        border.color: Palette.frame
        Image {
            id: avatarFrame
            x: 6; y: 6
            width: 100; height: 100
            source: Pictures.avatarFrame()
        }
        Image {
            id: avatar
            objectName: "invitorAvatar"
            anchors.fill: avatarFrame
            anchors.margins: 2
            fillMode: Image.PreserveAspectFit
            cache: false
            source: "image://avatars/" + model.invitorJid + "@-@-@"
                    + Qt.formatDateTime(new Date(), "dd:MM:yyyy:hh:mm:ss")
        }
        Image {
            objectName: "invitorStatus"
            anchors.left: avatarFrame.right
            anchors.leftMargin: 10
            anchors.verticalCenter: creator.verticalCenter
            source: Pictures.statusImage(model.status)
        }
        Text {
            id: creator
            objectName: "creatorText"
            anchors.left: avatarFrame.right
            anchors.leftMargin: 30
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 6
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: model.creator + widget.emptyString
            color: root.messageColour
            font.family: root.messageFamily
            font.pixelSize: 17
            font.bold: true
        }
        Column {
            anchors.left: avatarFrame.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.top: creator.bottom
            anchors.topMargin: 4
            spacing: 2
            Line {
                width: parent.width
                color: root.messageColour
                font.family: root.messageFamily
                text: root.tr(qsTr("Invites you to the conference:"))
            }
            Line { objectName: "topicText"; width: parent.width; text: root.tr(qsTr("Conference topic:")) + " " + model.topic }
            Line { objectName: "startText"; width: parent.width; text: root.tr(qsTr("Start time:")) + " " + model.start }
            Line { objectName: "finishText"; width: parent.width; text: root.tr(qsTr("End time:")) + " " + model.finish }
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        spacing: 8
        Button {
            id: accept
            objectName: "acceptButton"
            visible: model.online
            text: root.tr(qsTr("Accept"))
            nextTab: save
            onClicked: model.onAccept()
        }
        Button {
            id: save
            objectName: "saveButton"
            alter: true
            text: root.tr(qsTr("Save"))
            nextTab: refuse
            onClicked: model.onSave()
        }
        Button {
            id: refuse
            objectName: "refuseButton"
            alter: true
            focus: true
            text: root.tr(qsTr("Refuse"))
            nextTab: accept.visible ? accept : save
            onClicked: model.onCancel()
        }
    }
}
