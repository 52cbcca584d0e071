import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// Sign-in scene.
FocusScope {
    id: root
    width: 600
    height: 435
    focus: true

    function send() {
        loginWindow.sendResult(loginField.text, passwordField.text, rememberCheck.checked, false)
    }
    function trigger(id) { proxy.triggerAction(id, "") }

    Keys.onReturnPressed: send()
    Keys.onEnterPressed: send()

    Window {
        id: frame
        anchors.fill: parent
        title: qsTr("Login") + widget.emptyString

        ToolBarButtons {
            id: toolBar
            objectName: "loginToolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            menuVisible: true
            expandVisible: false
            onShowMenu: menu.popup(Math.min(posX, root.width - menu.width - 4), posY)
        }

        Logo {
            id: logo
            objectName: "loginLogo"
            anchors.top: parent.topWindow.bottom
            anchors.topMargin: 14
            anchors.horizontalCenter: parent.horizontalCenter
            height: 48
            width: Math.min(parent.width - 40, 360)
            // The skin object's big logo.
            source: typeof skin !== "undefined" && skin ? skin.bigLogoUrl : ""
        }

        Column {
            id: leftColumn
            anchors.left: parent.leftWindow.right
            anchors.leftMargin: 18
            anchors.top: logo.bottom
            anchors.topMargin: 16
            width: (root.width - 60) / 2
            spacing: 6

            AgentText { text: qsTr("Login") + widget.emptyString; font.bold: true }
            LineEdit {
                id: loginField
                objectName: "loginField"
                width: parent.width
                text: autoSubstitutionModel.startText
                nextTab: passwordField
                // The skin's input pictures: focused while the field has focus
                // or the pointer is over it, else normal.
                color: loginFrame.status === Image.Ready ? "transparent" : Palette.field
                border.width: loginFrame.status === Image.Ready ? 0 : (input.activeFocus ? 2 : 1)
                BorderImage {
                    id: loginFrame
                    objectName: "loginFieldFrame"
                    anchors.fill: parent
                    z: -1
                    border { left: 4; top: 4; right: 4; bottom: 4 }
                    source: loginField.input.activeFocus || loginHover.containsMouse
                            ? (typeof url_input_focus !== "undefined" ? String(url_input_focus) : "")
                            : (typeof url_input_normal !== "undefined" ? String(url_input_normal) : "")
                }
                MouseArea {
                    id: loginHover
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
                onTextChanged: {
                    autoSubstitutionModel.textChanged(text)
                    passwordField.text = loginModel.getPassword(text)
                }
                Component.onCompleted: forceInputFocus()
            }
            Item {
                width: parent.width
                height: passwordLabel.height
                AgentText {
                    id: passwordLabel
                    text: qsTr("Password") + widget.emptyString
                    font.bold: true
                }
                LinkText {
                    objectName: "forgotLink"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Forgot?") + widget.emptyString
                    onClicked: loginWindow.forgotPassword()
                }
            }
            LineEdit {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                echoMode: TextInput.Password
                nextTab: rememberCheck
            }
            Item { width: 1; height: 2 }
            CheckBox {
                id: rememberCheck
                objectName: "rememberCheck"
                width: parent.width
                text: qsTr("Remember my password") + widget.emptyString
                checked: true
            }
            Item { width: 1; height: 4 }
            Button {
                objectName: "enterButton"
                text: qsTr("Enter") + widget.emptyString
                onClicked: root.send()
            }
        }

        Rectangle {
            id: rightColumn
            objectName: "registrationPanel"
            anchors.right: parent.rightWindow.left
            anchors.rightMargin: 18
            anchors.top: leftColumn.top
            anchors.bottom: leftColumn.bottom
            width: (root.width - 60) / 2 - 20
            radius: 6
            color: "#e6eef8"
            border.color: Palette.frame
            clip: true
            Image {
                anchors.fill: parent
                source: typeof url_login_bg !== "undefined" ? url_login_bg : ""
                fillMode: Image.PreserveAspectCrop
            }
            Column {
                anchors.centerIn: parent
                spacing: 14
                AgentText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("You don't have a login?") + widget.emptyString
                }
                Button {
                    objectName: "registrationButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    alter: true
                    text: qsTr("Registration") + widget.emptyString
                    onClicked: loginWindow.webRegistration()
                }
            }
        }

        Rectangle {
            id: completion
            objectName: "loginCompletion"
            x: leftColumn.x
            y: leftColumn.y + loginField.y + loginField.height
            width: loginField.width
            height: Math.min(completionList.count, 5) * 24 + 2
            visible: loginField.input.activeFocus && completionList.count > 0
            z: 50
            color: Palette.menu
            border.color: Palette.fieldBorder
            ListView {
                id: completionList
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: autoSubstitutionModel
                delegate: Rectangle {
                    width: completionList.width
                    height: 24
                    color: rowArea.containsMouse ? Palette.menuHover : "transparent"
                    AgentText {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.display
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: { loginField.text = model.display; passwordField.forceInputFocus() }
                    }
                }
            }
        }

        Rectangle {
            id: bottomBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            height: 34
            color: "#e9edf2"
            Image {
                anchors.fill: parent
                source: typeof windowBottomUrl !== "undefined" ? windowBottomUrl : ""
                fillMode: Image.Stretch
            }
            LinkText {
                objectName: "configureLink"
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Configure connection") + widget.emptyString
                onClicked: proxy.connectionSetup()
            }
        }

        ContextMenu {
            id: menu
            objectName: "loginMenu"
            cmModel: [
                { name: qsTr("Connection settings") + widget.emptyString, action_id: "connectionSettingsID", visible: true },
                { name: qsTr("About") + widget.emptyString, action_id: "aboutID", visible: true },
                { name: qsTr("Exit") + widget.emptyString, action_id: "exitProgramID", visible: true }
            ]
            onItemSelected: root.trigger(action_id)
        }
    }
}
