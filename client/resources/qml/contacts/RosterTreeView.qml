import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// The contact tree: search field, contacts in sections (groups or
// online/offline) and the server's hits below.
Item {
    id: tree
    property string mode: "roster"
    property int countTick: 0
    signal rightMouseClicked(variant posInWidget, variant jid, int status, bool inList)
    signal addUser(string jid, string name)
    signal selectedContact(string jid, variant pos, variant w, variant h)

    readonly property bool groupsShown: agentOptions.showContactsGroup
    readonly property alias list: contactList

    Connections {
        target: rosterModel
        function onCountChanged() { tree.countTick++ }
    }

    SearchInput {
        id: searchField
        objectName: "rosterSearch"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 6
        height: 28
        placeholderText: qsTr("Search contacts") + widget.emptyString
        text: rosterModel.search
        onTextChanged: if (rosterModel.search !== text) rosterModel.search = text
    }

    ListView {
        id: contactList
        objectName: "rosterContactList"
        anchors.top: searchField.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: scrollBar.left
        anchors.bottom: parent.bottom
        clip: true
        model: rosterModel
        boundsBehavior: Flickable.StopAtBounds
        section.property: tree.groupsShown ? "group" : "contact_status_is_active"
        section.delegate: Rectangle {
            objectName: "rosterSection"
            width: contactList.width
            height: 24
            color: "#e8ecf0"
            // The skin's group header picture and font.
            Image {
                anchors.fill: parent
                fillMode: Image.Stretch
                source: Pictures.pick(typeof url_roster_group_bg !== "undefined" ? url_roster_group_bg : "", "qrc:/qml/images/roster/contacts_group.png")
            }
            Text {
                objectName: "rosterSectionText"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: typeof font_size_roster_group_text !== "undefined" && font_size_roster_group_text > 0 ? font_size_roster_group_text - 1 : 12
                font.family: Pictures.pick(typeof font_family_roster_group_text !== "undefined" ? font_family_roster_group_text : "", "DejaVu Sans")
                color: Pictures.pick(typeof font_color_roster_group_text !== "undefined" ? font_color_roster_group_text : "", Palette.text)
                text: {
                    tree.countTick
                    if (!tree.groupsShown)
                        return (section === "true" ? qsTr("Online") : qsTr("Offline")) + widget.emptyString
                    return section + " (" + rosterModel.getGroupOnlineCount(section) + "/" +
                           rosterModel.getGroupTotalCount(section) + ")"
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: tree.groupsShown
                onClicked: rosterModel.setGroupVisible(section, !rosterModel.isGroupVisible(section))
            }
        }
        delegate: ContactDetailDelegate {
            width: contactList.width
            mode: tree.mode
            onRightClicked: tree.rightMouseClicked(pos, jid, contact_status, in_list)
            onAddUser: tree.addUser(jid, name)
        }
        footer: Column {
            width: contactList.width
            visible: hits.count > 0
            height: visible ? implicitHeight + 15 : 0
            Item { width: 1; height: 15 }
            AgentText {
                objectName: "rosterServerHitsTitle"
                x: 8
                text: qsTr("Also on the server:") + widget.emptyString
                color: Palette.mutedText
            }
            Repeater {
                id: hits
                model: rosterModel.searchModel
                delegate: ContactDetailDelegate {
                    width: contactList.width
                    mode: tree.mode
                    onRightClicked: tree.rightMouseClicked(pos, jid, contact_status, in_list)
                    onAddUser: tree.addUser(jid, name)
                }
            }
        }
    }
    ScrollBar {
        id: scrollBar
        anchors.right: parent.right
        anchors.top: contactList.top
        anchors.bottom: contactList.bottom
        width: 8
        scrollArea: contactList
    }
}
