import QtQuick 2.15
import OptionsAdvanced 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues

// The advanced page: conference video layout and its file, the channel
// indicator and statistics in the video frame, web conference settings.
OptionsAdvanced {
    id: page
    objectName: "OptionsAdvanced"
    width: 520
    height: 420

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    HeadingText {
        id: heading
        text: qsTr("Advanced") + widget.emptyString
    }

    Column {
        anchors.top: heading.bottom
        anchors.topMargin: 15
        width: parent.width
        spacing: 10

        Row {
            spacing: 10
            FieldKeyText { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Layouts") + widget.emptyString }
            ComboBoxButton {
                id: layouts
                objectName: "layoutBox"
                width: page.width / 2
                height: 25
                model: page.layoutModel
                currentIndex: 0
                text: page.getLayoutName(page.getOption("agent.layout.type") || "")
                onCurrentIndexChanged: if (opened) page.selectComboboxLayoutIndex(currentIndex)
            }
        }
        Row {
            spacing: 10
            AgentText {
                id: layoutFile
                objectName: "layoutFileText"
                width: 300
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideLeft
                text: page.getOption("agent.layout.file") || ""
            }
            Button {
                objectName: "uploadButton"
                alter: true
                enabled: layouts.currentIndex === 3
                text: qsTr("Upload") + widget.emptyString
                onClicked: {
                    var path = page.getLayoutFileName()
                    if (path !== "") layoutFile.text = path
                    page.optionsChanged("agent.layout.file", layoutFile.text)
                }
            }
        }
        CheckBox {
            objectName: "ratingCheck"
            text: qsTr("Show channel state indicator in video frame") + widget.emptyString
            checked: OptionValues.isOn(page.getOption("view.rating"))
            onClicked: page.optionsChanged("view.rating", checked)
        }
        CheckBox {
            objectName: "statCheck"
            text: qsTr("Show statistics") + widget.emptyString
            checked: OptionValues.isOn(page.getOption("view.stat"))
            onClicked: page.optionsChanged("view.stat", checked)
        }
        CheckBox {
            objectName: "webOptionsCheck"
            text: qsTr("Getting conference settings from web server") + widget.emptyString
            checked: OptionValues.isOn(page.getOption("agent.web-options"))
            onClicked: page.optionsChanged("agent.web-options", checked)
        }
    }
}
