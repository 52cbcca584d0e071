import QtQuick 2.15
import OptionsHotKeys 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues
import "elements/Palette.js" as Palette

// The hot-key page: one switch for all shortcuts, and per action a switch
// and its key combination, caught from the keys pressed in its cell.
OptionsHotKeys {
    id: page
    objectName: "OptionsHotKeys"
    width: 520
    height: 420

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    readonly property string prefix: "options.hotkeys."

    Flickable {
        id: area
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: 550

        Column {
            width: area.width - 10
            spacing: 0
            HeadingText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Hot keys") + widget.emptyString
            }
            Item { width: 1; height: 20 }
            CheckBox {
                objectName: "enableAllCheck"
                text: qsTr("Turn on hot keys control") + widget.emptyString
                checked: OptionValues.isOn(page.getOption(page.prefix + "enable-all"))
                onClicked: page.optionsChanged(page.prefix + "enable-all", checked)
            }
            Item { width: 1; height: 10 }
            Row {
                height: 30
                AgentText { width: page.width / 6; height: 30; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter; text: qsTr("Working") + widget.emptyString }
                AgentText { width: page.width * 2 / 3; height: 30; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter; text: qsTr("Action") + widget.emptyString }
                AgentText { width: page.width / 6; height: 30; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter; text: qsTr("Combination") + widget.emptyString }
            }
            Repeater {
                model: [
                    ["", qsTr("Contact list control")],
                    ["roster.rename-contact", qsTr("Rename selected contact")],
                    ["roster.send-msg-selected-contact", qsTr("Send message to selected contact")],
                    ["roster.accept-incoming-msg", qsTr("Accept incoming message")],
                    ["roster.delete-selected-contact", qsTr("Delete selected contact")],
                    ["", qsTr("Chat window control")],
                    ["chat.send-msg", qsTr("Send messages")],
                    ["chat.open-tab-next-contact", qsTr("Change to the next contact tab")],
                    ["chat.open-tab-prev-contact", qsTr("Change to the previous contact tab")],
                    ["chat.search-text", qsTr("Find text")],
                    ["chat.close-current-tab", qsTr("Close current tab")],
                    ["chat.open-history", qsTr("Open conversation history")],
                    ["chat.show-contact-profile", qsTr("Show contact profile")]]
                Item {
                    id: row
                    readonly property string stem: modelData[0]
                    width: page.width
                    height: 30
                    // A group's heading row.
                    Rectangle {
                        anchors.fill: parent
                        visible: row.stem === ""
                        color: Palette.buttonAlter
                        AgentText { anchors.centerIn: parent; font.bold: true; text: modelData[1] + widget.emptyString }
                    }
                    Row {
                        visible: row.stem !== ""
                        Rectangle {
                            width: page.width / 6; height: 30; border.color: Palette.frame
                            CheckBox {
                                objectName: "hotKey_" + row.stem + "Check"
                                anchors.centerIn: parent
                                width: 16
                                checked: row.stem !== "" && OptionValues.isOn(page.getOption(page.prefix + row.stem + "-enabled"))
                                onClicked: page.optionsChanged(page.prefix + row.stem + "-enabled", checked)
                            }
                        }
                        Rectangle {
                            width: page.width * 2 / 3; height: 30; border.color: Palette.frame
                            AgentText { x: 5; width: parent.width - 10; anchors.verticalCenter: parent.verticalCenter; text: modelData[1] + widget.emptyString }
                        }
                        Rectangle {
                            width: page.width / 6; height: 30; border.color: Palette.frame
                            // Keys the field leaves alone become its combination,
                            // the modifiers and the key as one.
                            Keys.onPressed: {
                                if ([Qt.Key_Control, Qt.Key_Shift, Qt.Key_Alt, Qt.Key_Meta].indexOf(event.key) >= 0) return
                                combination.text = page.keySequenceToString(event.modifiers | event.key)
                                event.accepted = true
                            }
                            TextInput {
                                id: combination
                                objectName: "hotKey_" + row.stem + "Field"
                                anchors.fill: parent
                                anchors.margins: 5
                                verticalAlignment: TextInput.AlignVCenter
                                color: Palette.text
                                readonly property string key: page.prefix + row.stem + "-keys"
                                text: row.stem !== "" ? String(page.getOption(key) || "") : ""
                                onAccepted: {
                                    console.log("Accepted + " + key + " " + text)
                                    page.optionsChanged(key, text)
                                }
                                onActiveFocusChanged: {
                                    if (row.stem === "") return
                                    console.log("Focus changed + " + key + " " + text)
                                    page.optionsChanged(key, text)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    ScrollBar {
        scrollArea: area
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
}
