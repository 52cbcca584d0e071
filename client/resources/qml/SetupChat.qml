import QtQuick 2.15
import OptionsChat 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues

// The chat page: sending on Enter, input field, counter, emoticons, order,
// chat font size, history and where received files go.
OptionsChat {
    id: page
    objectName: "OptionsChat"
    width: 520
    height: 420

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    function flag(key) { return OptionValues.isOn(page.getOption(key)) }

    Flickable {
        id: area
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: 550

        Column {
            width: area.width
            spacing: 0

            HeadingText { text: qsTr("Chat") + widget.emptyString }
            Item { width: 1; height: 15 }
            Column {
                width: page.width - 25
                spacing: 7
                Repeater {
                    model: [
                        ["sendOnEnterCheck", qsTr("Send messages on Enter"), "options.shortcuts.chat.send"],
                        ["expandingCheck", qsTr("Auto change input field size"), "options.ui.chat.use-expanding-line-edit"],
                        ["counterCheck", qsTr("Show symbols counter"), "options.ui.message.show-character-count"],
                        ["emoticonsCheck", qsTr("Show emoticons"), "options.ui.emoticons.use-emoticons"],
                        ["directionCheck", qsTr("Show most recent messages on top"), "options.ui.chat.direction"]]
                    CheckBox {
                        objectName: modelData[0]
                        width: page.width - 25
                        text: modelData[1] + widget.emptyString
                        checked: page.flag(modelData[2])
                        onClicked: page.optionsChanged(modelData[2], checked)
                    }
                }
            }
            Item { width: 1; height: 20 }
            Line { width: page.width - 25 }
            Item { width: 1; height: 20 }
            FieldKeyText { text: qsTr("Font") + widget.emptyString }
            Item { width: 1; height: 20 }
            Row {
                spacing: 5
                AgentText { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Size") + widget.emptyString }
                SpinBox {
                    objectName: "fontSizeSpin"
                    from: 10
                    to: 20
                    value: Math.max(10, Math.min(20, page.getOptionInt("options.appearance.chat-font-size")))
                    onValueChanged: page.optionsChanged("options.appearance.chat-font-size", value)
                }
            }
            Item { width: 1; height: 20 }
            Line { width: page.width - 25 }
            Item { width: 1; height: 20 }
            FieldKeyText { text: qsTr("History") + widget.emptyString }
            Item { width: 1; height: 7 }
            Row {
                spacing: 10
                CheckBox {
                    objectName: "noHistoryCheck"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Do not save history") + widget.emptyString
                    checked: !page.flag("options.messages.history.save")
                    onClicked: page.optionsChanged("options.messages.history.save", !checked)
                }
                // Never shown: clearing history is not offered.
                ComboBoxButton {
                    id: historyPeriod
                    objectName: "historyPeriodBox"
                    visible: false
                    width: 150
                    model: [qsTr("For all period") + widget.emptyString,
                            qsTr("For last month") + widget.emptyString,
                            qsTr("For last week") + widget.emptyString]
                    currentIndex: 0
                    text: model[0]
                }
                Button {
                    objectName: "clearHistoryButton"
                    visible: false
                    alter: true
                    text: qsTr("Clear history") + widget.emptyString
                    onClicked: page.clearHistory(historyPeriod.text)
                }
            }
            Item { width: 1; height: 20 }
            Line { width: page.width - 25 }
            Item { width: 1; height: 20 }
            Row {
                spacing: 15
                FieldKeyText { text: qsTr("Accepting files") + widget.emptyString }
                Column {
                    spacing: 10
                    RadioButton {
                        id: chooseFolder
                        objectName: "chooseFolderRadio"
                        width: 300
                        text: qsTr("Allow to choose storage folder") + widget.emptyString
                        checked: page.flag("options.ui.file.allow-choose-folder")
                        onCheckedChanged: {
                            page.optionsChanged("options.ui.file.allow-choose-folder", checked)
                            saveToFolder.checked = !checked
                        }
                    }
                    Row {
                        spacing: 5
                        RadioButton {
                            id: saveToFolder
                            objectName: "saveToFolderRadio"
                            width: 200
                            text: qsTr("Save all files to ") + widget.emptyString
                            checked: page.flag("options.ui.file.save-to-folder")
                            onCheckedChanged: {
                                page.optionsChanged("options.ui.file.save-to-folder", checked)
                                chooseFolder.checked = !checked
                            }
                        }
                        AgentText {
                            id: folder
                            objectName: "folderText"
                            width: 100
                            elide: Text.ElideLeft
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.getOption("options.ui.file.folder") || ""
                        }
                        Button {
                            objectName: "folderEditButton"
                            alter: true
                            text: qsTr("Edit") + widget.emptyString
                            onClicked: {
                                var chosen = page.getFolderName()
                                if (chosen !== "") folder.text = chosen
                                page.optionsChanged("options.ui.file.folder", folder.text)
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
