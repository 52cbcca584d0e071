import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// The contact list: own block, tabs (contacts, conferences, calls), side
// panels for the contact search and group creation.
Item {
    id: root
    objectName: "rosterRoot"
    width: 350
    height: 700

    property int lastRosterWidth: 350
    readonly property int dockWidth: width - lastRosterWidth
    property string lastSource: ""
    property string currentTab: "contacts"
    property string menuJid: ""
    property int avatarRevision: 0

    function tr(text) { return text + widget.emptyString }
    function hideMenus() { mainMenu.visible = false; statusMenu.visible = false; settingsMenu.visible = false; contactMenu.visible = false }
    function shadow() { return typeof shadow_width !== "undefined" ? shadow_width : 0 }

    function mainMenuModel() {
        var m = [{ name: tr(qsTr("My profile")), action_id: "myProfileID", visible: true },
                 { name: tr(qsTr("Settings")), action_id: "settingsID", visible: true }]
        if (rosterWindow.statusInt !== 0)
            m.push({ name: tr(qsTr("Enter the conference")), action_id: "showEnterToConfID", visible: true })
        m.push({ name: tr(qsTr("About")), action_id: "aboutID", visible: true })
        m.push({ name: tr(qsTr("Sign Out")), action_id: "signOutID", visible: true })
        m.push({ name: tr(qsTr("Exit")), action_id: "exitProgramID", visible: true })
        return m
    }
    function contactMenuModel(status, inList) {
        var conf = { name: tr(qsTr("Instant conference")), action_id: "instantConfID", visible: true }
        if (!inList)
            return [conf, { name: tr(qsTr("Add contact")), action_id: "addContactID", visible: true }]
        var chat = { name: tr(qsTr("Open chat")), action_id: "openChatID", visible: true }
        var hist = { name: tr(qsTr("Chat history")), action_id: "historyID", visible: true }
        if (rosterWindow.statusInt === 0)
            return [conf, chat, hist]
        var m = [conf, chat]
        if (status !== 0)
            m.push({ name: tr(qsTr("Video call")), action_id: "videoCallID", visible: true })
        m.push({ name: tr(qsTr("Information")), action_id: "userInfoID", visible: true })
        m.push(hist)
        m.push({ name: tr(qsTr("Rename")), action_id: "renameID", visible: true })
        m.push({ name: tr(qsTr("Remove")), action_id: "removeUserID", visible: true })
        return m
    }

    function openContactMenu(pos, jid, status, inList) {
        contactMenu.cmModel = contactMenuModel(status, inList)
        menuJid = jid
        var x = pos.x
        if (x + 10 > listColumn.width / 2) x -= contactMenu.width
        x += 5
        var y = pos.y + (rosterWindow.statusInt === 0 ? 100 : (status === 0 ? 60 : 20))
        contactMenu.popup(Math.max(0, x), Math.min(y, root.height - contactMenu.height))
    }

    function setDock(qml) {
        if (rosterWindow.isInRightCorner()) {
            if (!leftPanel.visible) {
                lastRosterWidth = Math.min(listColumn.width + 2 * shadow(), 400)
                rosterWindow.setDockGeometry(lastRosterWidth + 550, root.height, "right")
            }
            leftPanel.visible = true
            leftPanel.source = qml
        } else if (leftPanel.visible) {
            leftPanel.source = qml
        } else {
            if (!rightPanel.visible) {
                lastRosterWidth = Math.min(listColumn.width + 2 * shadow(), 400)
                rosterWindow.setDockGeometry(lastRosterWidth + 550, root.height, "left")
            }
            rightPanel.visible = true
            rightPanel.source = qml
        }
        lastSource = qml
    }
    function closeDock() {
        if (leftPanel.visible) {
            leftPanel.visible = false
            leftPanel.source = ""
            rosterWindow.setDockGeometry(lastRosterWidth, root.height, "right")
            rosterWindow.setNormalMinimumWidth()
        }
        if (rightPanel.visible) {
            rightPanel.visible = false
            rightPanel.source = ""
            rosterWindow.setDockGeometry(lastRosterWidth, root.height, "left")
            rosterWindow.setNormalMinimumWidth()
        }
    }
    function toggleDock(qml, prepare) {
        if (lastSource === qml && (leftPanel.visible || rightPanel.visible)) {
            closeDock()
            return
        }
        if (prepare) rosterWindow.searchContact()
        setDock(qml)
    }
    function selectTab(tab) {
        currentTab = tab
        // A clicked toggle flips its own state, which ends its binding: the
        // tabs are set again so that only the chosen one looks on.
        contactsTab.state = tab === "contacts" ? "on" : "off"
        conferencesTab.state = tab === "conferences" ? "on" : "off"
        callsTab.state = tab === "calls" ? "on" : "off"
        hideMenus()
    }

    Connections {
        target: rosterWindow
        function onImageChangedSignal(path) { root.avatarRevision++ }
    }

    Window {
        id: frame
        anchors.fill: parent
        title: ""
        onPressedArea: { mainMenu.visible = false; statusMenu.visible = false }

        ToolBarButtons {
            objectName: "rosterToolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            menuVisible: true
            rootVisible: true
            rootChecked: agentOptions.alwaysOnTopFlag
            onShowMenu: { mainMenu.cmModel = root.mainMenuModel(); mainMenu.popup(Math.min(posX, root.width - mainMenu.width - 4), posY) }
            onRootClicked: rosterWindow.alwaysOnTopChanged()
        }
        TitleText {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.topWindow.verticalCenter
            text: "Parlavo Desk"
        }
    }

    Loader {
        id: leftPanel
        objectName: "rosterLeftPanel"
        visible: false
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.bottom: parent.bottom
        width: visible ? root.dockWidth : 0
    }
    Connections {
        target: leftPanel.item
        ignoreUnknownSignals: true
        function onClose() { root.closeDock() }
    }

    Item {
        id: listColumn
        objectName: "rosterListColumn"
        anchors.left: leftPanel.right
        anchors.right: rightPanel.left
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.bottom: parent.bottom

        // Own block: picture, nick and status.
        Rectangle {
            id: ownBlock
            objectName: "rosterOwnBlock"
            anchors.left: parent.left
            anchors.right: parent.right
            height: 64
            color: "#2f6f9f"
            Rectangle {
                id: ownAvatarFrame
                x: 10; y: 8; width: 48; height: 48
                color: "#ffffff"
                border.color: "#9e9e9e"
                Image {
                    id: ownAvatar
                    objectName: "rosterOwnAvatar"
                    anchors.fill: parent
                    anchors.margins: 1
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 48
                    sourceSize.height: 48
                    source: full_account === "" ? "" : "image://avatars/" + encodeURIComponent(full_account) + "@-@-@" + root.avatarRevision
                }
            }
            Text {
                objectName: "rosterOwnNick"
                anchors.left: ownAvatarFrame.right
                anchors.leftMargin: 10
                anchors.right: statusImage.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: nick
                textFormat: Text.PlainText
                elide: Text.ElideRight
                // The skin's own-name font.
                color: Pictures.pick(typeof font_color_roster_user_name !== "undefined" ? font_color_roster_user_name : "", "#ffffff")
                font.pixelSize: typeof font_size_roster_user_name !== "undefined" && font_size_roster_user_name > 0 ? font_size_roster_user_name + 1 : 15
                font.bold: typeof font_bold_roster_user_name !== "undefined" && String(font_bold_roster_user_name) !== "" ? font_bold_roster_user_name : true
                font.family: Pictures.pick(typeof font_family_roster_user_name !== "undefined" ? font_family_roster_user_name : "", "DejaVu Sans")
            }
            Image {
                id: statusImage
                objectName: "rosterOwnStatus"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                source: Pictures.statusImage(rosterWindow.statusInt)
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    onClicked: {
                        statusMenu.cmModel = [
                            { name: root.tr(qsTr("Online")), action_id: "onlineID", visible: true },
                            { name: root.tr(qsTr("Away")), action_id: "awayID", visible: true },
                            { name: root.tr(qsTr("Not available")), action_id: "busyID", visible: true },
                            { name: root.tr(qsTr("Offline")), action_id: "offlineID", visible: true }]
                        var p = statusImage.mapToItem(root, 0, statusImage.height)
                        statusMenu.popup(Math.min(p.x, root.width - statusMenu.width - 4), p.y + 4)
                    }
                }
            }
        }

        // Tabs.
        Row {
            id: tabs
            anchors.top: ownBlock.bottom
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.right: parent.right
            spacing: 2
            readonly property int tabWidth: (listColumn.width - 16) / 3
            ToggleButton {
                id: contactsTab
                objectName: "rosterTabContacts"
                width: tabs.tabWidth
                textOn: root.tr(qsTr("Contacts")); textOff: textOn
                state: root.currentTab === "contacts" ? "on" : "off"
                onClicked: root.selectTab("contacts")
                Rectangle {
                    objectName: "rosterNoticeBadge"
                    visible: rosterWindow.notificationCount !== 0
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: -4
                    width: Math.max(18, badgeText.implicitWidth + 8); height: 18; radius: 9
                    color: "#d50000"
                    Text {
                        id: badgeText
                        textFormat: Text.PlainText
                        objectName: "rosterNoticeBadgeText"
                        anchors.centerIn: parent
                        text: Pictures.badge(rosterWindow.notificationCount)
                        color: "#ffffff"; font.pixelSize: 11; font.bold: true
                    }
                    MouseArea { anchors.fill: parent; onClicked: rosterWindow.activateFirstNotification() }
                }
            }
            ToggleButton {
                id: conferencesTab
                objectName: "rosterTabConferences"
                width: tabs.tabWidth
                textOn: root.tr(qsTr("Conferences")); textOff: textOn
                state: root.currentTab === "conferences" ? "on" : "off"
                onClicked: root.selectTab("conferences")
            }
            ToggleButton {
                id: callsTab
                objectName: "rosterTabCalls"
                width: tabs.tabWidth
                textOn: root.tr(qsTr("Calls")); textOff: textOn
                state: root.currentTab === "calls" ? "on" : "off"
                onClicked: root.selectTab("calls")
            }
        }

        // The first subscription request waiting for the user's answer.
        Rectangle {
            id: requestBar
            objectName: "rosterSubscriptionRequest"
            readonly property string jid: rosterWindow.subscriptionRequests.length > 0
                                          ? rosterWindow.subscriptionRequests[0] : ""
            visible: jid !== ""
            anchors.top: tabs.bottom
            anchors.topMargin: visible ? 6 : 0
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.rightMargin: 6
            height: visible ? requestText.implicitHeight + 46 : 0
            radius: 4
            color: "#fff4d6"
            border.color: "#e0c070"
            Text {
                id: requestText
                objectName: "rosterSubscriptionRequestText"
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                wrapMode: Text.WrapAnywhere
                font.pixelSize: 12
                color: "#333333"
                text: root.tr(qsTr("%1 asks to see your status")).arg(requestBar.jid)
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                spacing: 6
                Button {
                    objectName: "rosterSubscriptionAllow"
                    width: 80
                    text: root.tr(qsTr("Allow"))
                    onClicked: rosterWindow.subscribe(requestBar.jid)
                }
                Button {
                    objectName: "rosterSubscriptionDeny"
                    alter: true
                    width: 80
                    text: root.tr(qsTr("Deny"))
                    onClicked: rosterWindow.unsubscribe(requestBar.jid)
                }
            }
        }

        Item {
            id: tabArea
            anchors.top: requestBar.bottom
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: createConference.top
            anchors.bottomMargin: 6
            clip: true

            RosterTreeView {
                id: tree
                objectName: "rosterTree"
                anchors.fill: parent
                visible: root.currentTab === "contacts"
                mode: "roster"
                onRightMouseClicked: root.openContactMenu(posInWidget, jid, status, inList)
            }
            ConferenceListView {
                objectName: "rosterConferences"
                anchors.fill: parent
                visible: root.currentTab === "conferences"
                listModel: typeof conferenceListModel !== "undefined" ? conferenceListModel : null
            }
            DialerView {
                objectName: "rosterDialer"
                anchors.fill: parent
                visible: root.currentTab === "calls"
            }
        }

        Button {
            id: createConference
            objectName: "rosterCreateConference"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 6
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: 6
            text: root.tr(qsTr("Create conference"))
            onClicked: if (conferenceListModel) conferenceListModel.createConferenceClicked()
        }

        Row {
            id: buttonRow
            objectName: "rosterButtonRow"
            visible: root.currentTab === "contacts"
            height: visible ? 30 : 0
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.bottom: advertisement.top
            anchors.bottomMargin: 6
            spacing: 6
            Button {
                objectName: "rosterAddContact"
                alter: true
                width: (listColumn.width - 60) / 2
                text: root.tr(qsTr("Add contact"))
                onClicked: root.toggleDock("./searchContact.qml", true)
            }
            Button {
                objectName: "rosterAddGroup"
                alter: true
                width: (listColumn.width - 60) / 2
                text: root.tr(qsTr("Add group"))
                onClicked: root.toggleDock("./CreateGroup.qml", false)
            }
            Button {
                id: cog
                objectName: "rosterSettings"
                alter: true
                width: 36
                text: "\u2699"
                onClicked: {
                    settingsMenu.cmModel = [
                        { name: root.tr(agentOptions.showOfflineContacts ? qsTr("Hide offline contacts") : qsTr("Show offline contacts")),
                          action_id: "showOfflineContactsID", visible: true },
                        { name: root.tr(agentOptions.showContactsGroup ? qsTr("Hide groups") : qsTr("Show groups")),
                          action_id: "showContactsGroupID", visible: true }]
                    var p = cog.mapToItem(root, 0, 0)
                    settingsMenu.popup(Math.max(0, p.x + cog.width - settingsMenu.width), p.y - settingsMenu.height - 4)
                }
            }
        }

        Rectangle {
            id: advertisement
            objectName: "rosterAdvertisement"
            property bool closed: false
            visible: agentOptions.advertisementFlag && !closed
            height: visible ? 100 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: visible ? 6 : 0
            radius: 10
            color: "#e9f1f8"
            Image {
                anchors.centerIn: parent
                source: "qrc:/qml/images/logo_login_en.png"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: { advertisement.closed = true; rosterWindow.openUrl(agentOptions.advertisementUrl) }
            }
            Text {
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                text: "\u00d7"
                color: Palette.mutedText
                MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: advertisement.closed = true }
            }
        }
    }

    Loader {
        id: rightPanel
        objectName: "rosterRightPanel"
        visible: false
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.bottom: parent.bottom
        width: visible ? root.dockWidth : 0
    }
    Connections {
        target: rightPanel.item
        ignoreUnknownSignals: true
        function onClose() { root.closeDock() }
    }

    ContextMenu {
        id: mainMenu
        objectName: "rosterMainMenu"
        onItemSelected: rosterWindow.triggerAction(action_id, rosterWindow.account())
    }
    ContextMenu {
        id: statusMenu
        objectName: "rosterStatusMenu"
        onItemSelected: rosterWindow.triggerAction(action_id, rosterWindow.account())
    }
    ContextMenu {
        id: settingsMenu
        objectName: "rosterSettingsMenu"
        onItemSelected: rosterWindow.triggerAction(action_id, rosterWindow.account())
    }
    ContextMenu {
        id: contactMenu
        objectName: "rosterContactMenu"
        onItemSelected: rosterWindow.triggerAction(action_id, root.menuJid)
    }
}
