import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// The communication window: a strip of tabs, one per open call or chat,
// above the page of the current tab.
FocusScope {
    id: root
    objectName: "communicationRoot"
    width: 750
    height: 630
    focus: true
    property int communicationType: 1
    property string conference_page: "conference_going"
    property string p2pcall_page: "p2pcall"
    function tr(text) { return text + widget.emptyString }
    // The skin's tab pictures: conference, call or chat.
    function tabIcon(type) {
        if (type === 0)
            return Pictures.pick(typeof url_ico_conf !== "undefined" ? url_ico_conf : "", "")
        if (type === 1)
            return Pictures.pick(typeof url_ico_call !== "undefined" ? url_ico_call : "", "")
        return Pictures.pick(typeof url_ico_chat !== "undefined" ? url_ico_chat : "", "")
    }
    function skinPicture(value) { return Pictures.pick(value, "") }

    Keys.onReleased: {
        if (event.key === Qt.Key_F && (event.modifiers & Qt.ControlModifier)) event.accepted = true
    }

    Window {
        id: frame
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
            Logo { objectName: "titleLogo"; height: 24; width: 24; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("Communications")) }
        }
    }

    Item {
        id: strip
        x: 10
        y: 46
        width: root.width - 20
        height: 30
        Image {
            id: leftArrow
            objectName: "tabsLeft"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: tabs.contentX > 0
            // The skin's scroll arrows.
            source: leftArea.containsMouse ? root.skinPicture(typeof url_left_hover !== "undefined" ? url_left_hover : "")
                                          : root.skinPicture(typeof url_left_normal !== "undefined" ? url_left_normal : "")
            MouseArea { id: leftArea; anchors.fill: parent; hoverEnabled: true; onClicked: tabs.contentX = Math.max(0, tabs.contentX - 15) }
        }
        Image {
            id: rightArrow
            objectName: "tabsRight"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: tabs.contentX + tabs.width < tabs.contentWidth
            // The skin's scroll arrows.
            source: rightArea.containsMouse ? root.skinPicture(typeof url_right_hover !== "undefined" ? url_right_hover : "")
                                          : root.skinPicture(typeof url_right_normal !== "undefined" ? url_right_normal : "")
            MouseArea { id: rightArea; anchors.fill: parent; hoverEnabled: true; onClicked: tabs.contentX = Math.min(tabs.contentWidth - tabs.width, tabs.contentX + 15) }
        }
        ListView {
            id: tabs
            objectName: "tabStrip"
            anchors.fill: parent
            anchors.leftMargin: 35
            anchors.rightMargin: 35
            orientation: ListView.Horizontal
            clip: true
            spacing: 2
            model: communications
            currentIndex: communicationWindow.currentPage
            highlightFollowsCurrentItem: false
            boundsBehavior: Flickable.StopAtBounds
            onContentWidthChanged: if (contentWidth < width) contentX = 0
            delegate: Rectangle {
                id: tab
                objectName: "tab" + index
                readonly property bool current: index === communicationWindow.currentPage
                width: tabRow.width + 30
                height: 30
                radius: 4
                color: current ? "#ffffff" : Palette.buttonAlter
                border.color: current ? Palette.button : Palette.frame
                // The skin's tab picture: active or not.
                BorderImage {
                    objectName: "tabBackground"
                    anchors.fill: parent
                    border { left: 8; top: 8; right: 8; bottom: 8 }
                    source: tab.current ? root.skinPicture(typeof url_conf_tab_active !== "undefined" ? url_conf_tab_active : "")
                                        : root.skinPicture(typeof url_conf_tab_original !== "undefined" ? url_conf_tab_original : "")
                }
                MouseArea {
                    id: tabArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (!tab.current) communicationWindow.showPage(index)
                }
                Row {
                    id: tabRow
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Image { objectName: "tabIcon"; width: 16; height: 16; fillMode: Image.PreserveAspectFit; source: root.tabIcon(model.type); anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "tabName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: (model.name || "").length > 12 ? 90 : implicitWidth
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: model.name || ""
                        // The skin's tab font; the current tab in bold.
                        color: Pictures.pick(typeof font_color_conf_tab !== "undefined" ? font_color_conf_tab : "", Palette.text)
                        font.pixelSize: 12
                        font.bold: tab.current || (typeof font_bold_conf_tab !== "undefined" && font_bold_conf_tab)
                        font.family: Pictures.pick(typeof font_family_conf_tab !== "undefined" ? font_family_conf_tab : "", "DejaVu Sans")
                    }
                }
                Image {
                    objectName: "tabClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tabArea.containsMouse || closeArea.containsMouse
                    // The skin's close picture.
                    source: root.skinPicture(typeof url_conf_tab_close !== "undefined" ? url_conf_tab_close : "")
                    opacity: closeArea.containsMouse ? 1.0 : 0.7
                    MouseArea { id: closeArea; anchors.fill: parent; anchors.margins: -3; hoverEnabled: true; onClicked: communicationWindow.closeCommunication(index) }
                }
            }
        }
    }

    Item {
        id: pages
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: strip.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 10
        P2PCall {
            id: callPage
            anchors.fill: parent
            visible: root.communicationType === 1
            onVisibleChanged: if (visible) { communicationWindow.setRemoteVideoGeometry("remoteP2PVideoRect"); communicationWindow.setLocalVideoGeometry("localP2PVideoRect") }
        }
        ConferenceGoing {
            id: conferencePage
            anchors.fill: parent
            visible: root.communicationType === 0
            onVisibleChanged: if (visible) { communicationWindow.setRemoteVideoGeometry("remoteConfVideoRect"); communicationWindow.setLocalVideoGeometry("localConfVideoRect") }
        }
        Chat {
            id: chatPage
            objectName: "chatPage"
            anchors.fill: parent
            visible: root.communicationType === 2
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: communicationWindow.fullScreen
        color: "#02426a"
        z: 100
    }
}
