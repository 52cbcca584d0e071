import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// One contact row: picture, status, name, notification badge, call button
// and the hidden name editor.
Item {
    id: row
    objectName: "contactRow_" + jid
    property string mode: "roster"
    signal rightClicked(variant pos)
    signal addUser(string jid, string name)

    readonly property bool avatars: agentOptions.showAvatarFlag === 1
    readonly property bool selected: rosterModel.selectedContact === jid
    height: group_is_hidded && in_list ? 0 : (avatars ? 52 : 32)
    visible: height > 0
    clip: true

    // The skin's row pictures: hover, pressed (the chosen row in the history
    // window) or normal.
    Rectangle {
        anchors.fill: parent
        color: area.containsMouse ? "#dceafa" : (row.mode === "history" && row.selected ? "#cfe4f5" : "#ffffff")
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#edf0f3" }
    }
    BorderImage {
        objectName: "contactBackground"
        anchors.fill: parent
        border { left: 4; top: 4; right: 4; bottom: 4 }
        source: area.containsMouse
                ? Pictures.pick(typeof url_roster_contact_hover_bg !== "undefined" ? url_roster_contact_hover_bg : "", "qrc:/qml/images/roster/contacts_item_hover.png")
                : row.mode === "history" && row.selected
                  ? Pictures.pick(typeof url_roster_contact_pressed_bg !== "undefined" ? url_roster_contact_pressed_bg : "", "qrc:/qml/images/roster/contacts_item_pressed.png")
                  : Pictures.pick(typeof url_roster_contact_normal_bg !== "undefined" ? url_roster_contact_normal_bg : "", "qrc:/qml/images/roster/contacts_item_normal.png")
    }
    Image {
        id: avatar
        objectName: "contactAvatar"
        visible: row.avatars
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: row.avatars ? 40 : 0
        height: 40
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 40
        sourceSize.height: 40
        asynchronous: false
        source: row.avatars ? avatar_url : ""
    }
    Item {
        id: statusBox
        anchors.left: avatar.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 16; height: 16
        Image {
            objectName: "contactStatus"
            anchors.centerIn: parent
            visible: in_list
            source: notification_status_img !== "" ? "" : Pictures.statusImage(contact_status)
        }
        Image {
            id: notice
            objectName: "contactNotice"
            anchors.centerIn: parent
            visible: notification_status_img !== ""
            source: notification_status_img
            SequentialAnimation on opacity {
                running: notice.visible && agentOptions.visualEffectsTurnOn
                loops: Animation.Infinite
                NumberAnimation { to: 0; duration: agentOptions.visualEffectsBlinking ? 0 : 500 }
                NumberAnimation { to: 1; duration: 500 }
            }
        }
    }
    Text {
        id: nameText
        objectName: "contactName"
        anchors.left: statusBox.right
        anchors.leftMargin: 8
        anchors.right: badge.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: !nameEditor.visible
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        // The skin's contact font.
        font.pixelSize: typeof font_size_roster_contact_text !== "undefined" && font_size_roster_contact_text > 0 ? font_size_roster_contact_text - 1 : 13
        font.family: Pictures.pick(typeof font_family_roster_contact_text !== "undefined" ? font_family_roster_contact_text : "", "DejaVu Sans")
        color: Pictures.pick(typeof font_color_roster_contact_text !== "undefined" ? font_color_roster_contact_text : "", Palette.text)
        text: (agentOptions.showServerFlag && domain !== "" ? name + " (" + domain + ")" : name) +
              (typeof status_text !== "undefined" && status_text !== "" ? " \u2014 " + status_text : "")
    }
    TextInput {
        id: nameEditor
        objectName: "contactNameEditor"
        anchors.fill: nameText
        visible: false
        text: name
        font: nameText.font
        selectByMouse: true
        maximumLength: 256
        Component.onCompleted: if (row.selected) rosterWindow.setNickTextInput(nameEditor)
        Component.onDestruction: if (row.selected) rosterWindow.setNickTextInput(null)
        onTextChanged: if (row.selected && visible) rosterWindow.setNickTextInput(nameEditor)
        Keys.onReturnPressed: focus = false
        Keys.onEnterPressed: focus = false
        onActiveFocusChanged: {
            if (!activeFocus && visible) {
                visible = false
                rosterWindow.updateNick(jid, text)
            }
        }
    }
    Rectangle {
        id: badge
        objectName: "contactBadge"
        visible: notification_count !== 0
        anchors.right: callButton.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? Math.max(18, badgeText.implicitWidth + 8) : 0
        height: 18; radius: 9
        color: "#d50000"
        Text {
            id: badgeText
            textFormat: Text.PlainText
            objectName: "contactBadgeText"
            anchors.centerIn: parent
            text: Pictures.badge(notification_count)
            color: "#ffffff"; font.pixelSize: 11; font.bold: true
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onDoubleClicked: if (mouse.button === Qt.LeftButton && row.mode === "roster") rosterWindow.contactDoubleClicked(jid)
        onClicked: {
            if (row.mode === "roster") {
                rosterModel.selectedContact = jid
                if (mouse.button === Qt.RightButton) {
                    rosterWindow.setNickTextInput(nameEditor)
                    row.rightClicked(mapToItem(null, mouse.x, mouse.y))
                }
            } else if (row.mode !== "history") {
                row.addUser(jid, name)
            }
        }
        onReleased: {
            if (row.mode !== "roster" || !in_list) return
            rosterModel.selectedContact = jid
            rosterModel.addJidToGroup(jid, group)
        }
    }
    Image {
        id: callButton
        objectName: "contactCallButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 38; height: 31
        fillMode: Image.Pad
        visible: row.mode !== "roster" || area.containsMouse || callArea.containsMouse
        source: row.mode !== "roster" ? "qrc:/qml/images/roster/ico_addcontact.png"
              : rosterWindow.bigButton === "conference"
                ? (callArea.containsMouse ? "qrc:/qml/images/roster/btn_contact_conf_hover.png" : "qrc:/qml/images/roster/btn_contact_conf_normal.png")
                : (callArea.containsMouse ? "qrc:/qml/images/roster/btn_contact_call_hover.png" : "qrc:/qml/images/roster/btn_contact_call_normal.png")
        MouseArea {
            id: callArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.mode === "roster" ? rosterWindow.contactDoubleClicked(jid) : row.addUser(jid, name)
        }
    }
}
