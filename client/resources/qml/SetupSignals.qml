import QtQuick 2.15
import OptionsSignals 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues
import "elements/Palette.js" as Palette

// The sound signals page: the master switch and a row per sounding event
// with its switch, play, Edit and Back to default.
OptionsSignals {
    id: page
    objectName: "OptionsSignals"
    width: 520
    height: 420

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    readonly property string prefix: "options.ui.notifications.sounds."

    Flickable {
        id: area
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: content.height

        Column {
            id: content
            width: area.width
            spacing: 0

            HeadingText { text: qsTr("Sound signals") + widget.emptyString }
            Item { width: 1; height: 20 }
            CheckBox {
                objectName: "allOffCheck"
                text: qsTr("Turn off all signals") + widget.emptyString
                checked: !OptionValues.isOn(page.getOption(page.prefix + "enable"))
                onClicked: page.optionsChanged(page.prefix + "enable", !checked)
            }
            Item { width: 1; height: 10 }
            Column {
                width: parent.width
                spacing: 7
                Repeater {
                    model: [
                        [qsTr("Incoming message") + widget.emptyString, "incoming-message"],
                        [qsTr("Sending message") + widget.emptyString, "outgoing-chat"],
                        [qsTr("Someone comes online") + widget.emptyString, "contact-online"],
                        [qsTr("Someone goes offline") + widget.emptyString, "contact-offline"],
                        [qsTr("File receiving finished") + widget.emptyString, "completed-file-transfer"],
                        [qsTr("Incoming call") + widget.emptyString, "incoming-call"]]
                    Item {
                        id: row
                        readonly property string sound: page.prefix + modelData[1]
                        objectName: "signalRow_" + modelData[1]
                        width: parent.width - 10
                        height: play.height + 10
                        Button {
                            id: play
                            objectName: "play_" + modelData[1]
                            alter: true
                            width: 40
                            height: 30
                            text: "\u25b6"
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: page.playSound(row.sound)
                        }
                        CheckBox {
                            objectName: "signal_" + modelData[1] + "Check"
                            anchors.left: play.right
                            anchors.leftMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: page.width / 2
                            text: modelData[0]
                            checked: OptionValues.isOn(page.getOption(row.sound + "-enable"))
                            onClicked: page.optionsChanged(row.sound + "-enable", checked)
                        }
                        Button {
                            id: backToDefault
                            objectName: "default_" + modelData[1]
                            alter: true
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Back to default") + widget.emptyString
                            onClicked: page.setDefault(row.sound)
                        }
                        Button {
                            objectName: "edit_" + modelData[1]
                            alter: true
                            anchors.right: backToDefault.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Edit") + widget.emptyString
                            onClicked: page.editSound(row.sound)
                        }
                    }
                }
            }
            Button {
                objectName: "restoreSignalsButton"
                alter: true
                visible: false
                text: qsTr("Restore default settings") + widget.emptyString
                onClicked: page.restoreDefault()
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
