import QtQuick 2.15
import OptionsStatuses 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues

// The statuses page: away and not available after idle minutes, and the
// message the automatic status carries.
OptionsStatuses {
    id: page
    objectName: "OptionsStatuses"
    width: 520
    height: 420

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    HeadingText {
        id: heading
        text: qsTr("Statuses") + widget.emptyString
    }

    Row {
        id: awayRow
        anchors.top: heading.bottom
        anchors.topMargin: 20
        spacing: 0
        CheckBox {
            id: awayCheck
            objectName: "awayCheck"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(implicitWidth, notAvailableCheck.implicitWidth)
            text: qsTr("Set status to \"Away\" after") + widget.emptyString
            checked: OptionValues.isOn(page.getOption("options.status.auto-away.use-away"))
            onClicked: page.optionsChanged("options.status.auto-away.use-away", checked)
        }
        Item { width: 40; height: 1 }
        LineEdit {
            objectName: "awayField"
            width: 50
            text: String(page.getOption("options.status.auto-away.away-after") || "")
            onTextChanged: page.optionsChanged("options.status.auto-away.away-after", text)
        }
        Item { width: 10; height: 1 }
        AgentText { anchors.verticalCenter: parent.verticalCenter; text: qsTr("minutes") + widget.emptyString }
    }
    Row {
        id: notAvailableRow
        anchors.top: awayRow.bottom
        anchors.topMargin: 35
        CheckBox {
            id: notAvailableCheck
            objectName: "notAvailableCheck"
            anchors.verticalCenter: parent.verticalCenter
            width: awayCheck.width
            text: qsTr("Set status to \"Not avaliable\" after") + widget.emptyString
            checked: OptionValues.isOn(page.getOption("options.status.auto-away.use-not-available"))
            onClicked: page.optionsChanged("options.status.auto-away.use-not-available", checked)
        }
        Item { width: 40; height: 1 }
        LineEdit {
            objectName: "notAvailableField"
            width: 50
            text: String(page.getOption("options.status.auto-away.not-availible-after") || "")
            onTextChanged: page.optionsChanged("options.status.auto-away.not-availible-after", text)
        }
        Item { width: 10; height: 1 }
        AgentText { anchors.verticalCenter: parent.verticalCenter; text: qsTr("minutes") + widget.emptyString }
    }
    FieldKeyText {
        id: messageLabel
        anchors.top: notAvailableRow.bottom
        anchors.topMargin: 30
        text: qsTr("Notification for \nauto status:") + widget.emptyString
    }
    LineEdit {
        objectName: "messageField"
        anchors.top: messageLabel.top
        anchors.left: messageLabel.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        height: page.height / 9
        text: page.getOption("options.status.auto-away.message") || ""
        onTextChanged: page.optionsChanged("options.status.auto-away.message", text)
    }
}
