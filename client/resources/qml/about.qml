import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// About scene with the update row.
Item {
    id: root
    width: 470
    height: 260

    Window {
        anchors.fill: parent
        title: qsTr("About") + widget.emptyString

        ToolBarButtons {
            objectName: "aboutToolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
            hideVisible: false
        }

        Logo {
            id: logo
            objectName: "aboutLogo"
            anchors.left: parent.leftWindow.right
            anchors.leftMargin: 10
            anchors.top: parent.topWindow.bottom
            anchors.topMargin: 16
            width: 90
            height: 90
            pixelSize: 30
            source: typeof url_chat_logo_profile !== "undefined" ? url_chat_logo_profile : ""
        }

        Column {
            anchors.left: logo.right
            anchors.leftMargin: 18
            anchors.right: parent.rightWindow.left
            anchors.verticalCenter: logo.verticalCenter
            spacing: 10
            Row {
                spacing: 6
                AgentText { text: qsTr("Version:") + widget.emptyString; font.bold: true }
                AgentText { objectName: "versionText"; text: agentVersion }
            }
            LinkText {
                objectName: "releaseNotesLink"
                text: qsTr("View Release Notes") + widget.emptyString
                onClicked: aboutWindow.viewReleaseNotes()
            }
        }

        Rectangle {
            id: updateRow
            objectName: "updateRow"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            height: 40
            color: "#e9edf2"
            Image {
                anchors.fill: parent
                source: typeof url_chat_update_bg !== "undefined" ? url_chat_update_bg : ""
            }
            WaitIndicator {
                objectName: "updateWait"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 22; height: 22
                visible: aboutWindow.state === 0
            }
            Rectangle {
                id: restart
                objectName: "restartIcon"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24; radius: 12
                visible: aboutWindow.state === 3
                color: restartArea.containsMouse ? Palette.buttonPressed : Palette.button
                Image {
                    id: refreshIcon
                    anchors.fill: parent
                    source: typeof url_ico_refresh !== "undefined" ? url_ico_refresh : ""
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: refreshIcon.status !== Image.Ready
                    text: "\u21bb"
                    color: "#ffffff"
                    font.pixelSize: 16
                    font.bold: true
                }
                MouseArea {
                    id: restartArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: proxy.reboot()
                    onEntered: widget.showToolTip(restart.x, restart.y + updateRow.y - 30, 170, 24,
                                                  qsTr("Restart Parlavo Desk") + widget.emptyString)
                    onExited: widget.hideToolTip()
                }
            }
            AgentText {
                objectName: "checkText"
                anchors.centerIn: parent
                text: aboutWindow.checkText
            }
        }
    }
}
