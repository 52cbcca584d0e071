import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// Add one person to the contact list: into a group, a new group or the root.
FocusScope {
    id: root
    objectName: "addContactToGroupRoot"
    width: 360
    height: 360
    property string choice: "group"
    function tr(text) { return text + widget.emptyString }
    function choose(c) { choice = c }
    function add() {
        if (choice === "group") addContactToGroupWindow.addToGroup(groupBox.text)
        else if (choice === "new") addContactToGroupWindow.addToGroup(newName.text === "" ? "General" : newName.text)
        else addContactToGroupWindow.addToGroup("General")
    }
    Keys.onDownPressed: choose(choice === "group" ? "root" : (choice === "root" ? "new" : "group"))
    Keys.onUpPressed: choose(choice === "group" ? "new" : (choice === "new" ? "root" : "group"))

    Window {
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { height: 24; width: 24; objectName: "titleLogo"; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("Add contact")) }
        }
    }
    Rectangle {
        id: panel
        x: 12; y: 52
        width: root.width - 24
        height: choices.height + 24
        color: "#ffffff"
        border.color: Palette.frame
        Column {
            id: choices
            x: 12; y: 12
            width: panel.width - 24
            spacing: 10
            Row {
                spacing: 8
                RadioButton {
                    objectName: "choiceGroup"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.tr(qsTr("Add to group"))
                    checked: root.choice === "group"
                    onClicked: root.choose("group")
                }
                ComboBoxButton {
                    id: groupBox
                    objectName: "groupBox"
                    width: 150
                    model: groupModel
                    Component.onCompleted: text = groupModel.rowCount() > 0 ? groupModel.data(groupModel.index(0, 0)) : ""
                }
            }
            RadioButton {
                objectName: "choiceRoot"
                text: root.tr(qsTr("At the root of the contact list"))
                checked: root.choice === "root"
                onClicked: root.choose("root")
            }
            RadioButton {
                objectName: "choiceNew"
                text: root.tr(qsTr("Create a new group and add user to it"))
                checked: root.choice === "new"
                onClicked: root.choose("new")
            }
            SmallText { objectName: "newGroupHint"; text: root.tr(qsTr("Enter the name of the new group")) }
            LineEdit { id: newName; objectName: "newGroupName"; width: choices.width; height: 28 }
        }
    }
    Row {
        x: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        spacing: 8
        Button { objectName: "addButton"; text: root.tr(qsTr("Add")); onClicked: root.add() }
        Button { objectName: "cancelButton"; alter: true; text: root.tr(qsTr("Cancel")); onClicked: widget.hide() }
    }
}
