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
    function tabIcon(type) { return type === 0 ? "\u2637" : (type === 1 ? "\u260e" : "\u2709") }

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
            Logo { height: 24; width: 24; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("Communications")) }
        }
    }

    Item {
        id: strip
        x: 10
        y: 46
        width: root.width - 20
        height: 30
        Text {
            id: leftArrow
            textFormat: Text.PlainText
            objectName: "tabsLeft"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: tabs.contentX > 0
            text: "\u25c0"
            color: leftArea.containsMouse ? Palette.button : Palette.mutedText
            MouseArea { id: leftArea; anchors.fill: parent; hoverEnabled: true; onClicked: tabs.contentX = Math.max(0, tabs.contentX - 15) }
        }
        Text {
            id: rightArrow
            textFormat: Text.PlainText
            objectName: "tabsRight"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: tabs.contentX + tabs.width < tabs.contentWidth
            text: "\u25b6"
            color: rightArea.containsMouse ? Palette.button : Palette.mutedText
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
                    Text { textFormat: Text.PlainText; text: root.tabIcon(model.type); color: Palette.button; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "tabName"
                        anchors.verticalCenter: parent.verticalCenter
                        width: (model.name || "").length > 12 ? 90 : implicitWidth
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: model.name || ""
                        color: Palette.text
                        font.pixelSize: 12
                        font.bold: tab.current
                        font.family: "DejaVu Sans"
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "tabClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tabArea.containsMouse || closeArea.containsMouse
                    text: "\u2715"
                    color: closeArea.containsMouse ? "#d64541" : Palette.mutedText
                    font.pixelSize: 11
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
