import QtQuick 2.15
import OptionsAgentSettings 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues
import "elements/Palette.js" as Palette

// The general page: main window, start-up, tray and interface language.
OptionsAgentSettings {
    id: page
    objectName: "OptionsAgentSettings"
    width: 520
    height: 420

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    function flag(key) { return OptionValues.isOn(page.getOption(key)) }

    HeadingText {
        id: heading
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Parlavo Desk main window settings") + widget.emptyString
    }

    Column {
        anchors.top: heading.bottom
        anchors.topMargin: 15
        width: parent.width
        spacing: 0

        CheckBox {
            objectName: "alwaysOnTopCheck"; width: page.width
            checked: page.flag("options.ui.roster.always-on-top"); onClicked: page.optionsChanged("options.ui.roster.always-on-top", checked)
            text: qsTr("Parlavo Desk window always on top") + widget.emptyString
        }
        Item { width: 1; height: 8 }
        CheckBox {
            objectName: "loadOnStartupCheck"; width: page.width
            checked: page.flag("options.auto-start.load-on-startup"); onClicked: page.optionsChanged("options.auto-start.load-on-startup", checked)
            text: qsTr("Start Parlavo Desk when system starts") + widget.emptyString
        }
        Item { width: 1; height: 8 }
        CheckBox {
            objectName: "autoLoginCheck"; width: page.width
            checked: page.flag("agent.login.auto"); onClicked: page.optionsChanged("agent.login.auto", checked)
            text: qsTr("Auto login when Parlavo Desk starts") + widget.emptyString
        }
        Item { width: 1; height: 10 }
        FieldKeyText { text: qsTr("Notifications area") + widget.emptyString }
        Item { width: 1; height: 1 }
        CheckBox {
            objectName: "doubleClickCheck"; width: page.width
            checked: page.flag("options.ui.systemtray.use-double-click"); onClicked: page.optionsChanged("options.ui.systemtray.use-double-click", checked)
            text: qsTr("Open Parlavo Desk window with double click") + widget.emptyString
        }
        Item { width: 1; height: 8 }
        CheckBox {
            objectName: "hideOnStartCheck"; width: page.width
            checked: page.flag("options.contactlist.hide-on-start"); onClicked: page.optionsChanged("options.contactlist.hide-on-start", checked)
            text: qsTr("Start Parlavo Desk window minimized") + widget.emptyString
        }
        Item { width: 1; height: 10 }
        Row {
            spacing: 10
            FieldKeyText {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Interface language:") + widget.emptyString
            }
            ComboBoxButton {
                objectName: "languageBox"
                text: page.getOption("gui.language") || ""
                model: page.getOption("gui.language-list") || []
                // Shown only: on this platform the language is not chosen here.
            }
        }
    }
}
