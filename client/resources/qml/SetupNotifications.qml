import QtQuick 2.15
import OptionsNotifications 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues

// The notifications page: pop-up notices, automatic acceptance and opening,
// and the alert flags.
OptionsNotifications {
    id: page
    objectName: "OptionsNotifications"
    width: 520
    height: 520

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    function flag(key) { return OptionValues.isOn(page.getOption(key)) }

    HeadingText {
        id: heading
        text: qsTr("Notifications") + widget.emptyString
    }

    Column {
        anchors.top: heading.bottom
        anchors.topMargin: 20
        spacing: 7

        CheckBox {
            objectName: "popupsCheck"
            text: qsTr("Turn on popup messages") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.enabled"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.enabled", checked)
        }
        CheckBox {
            objectName: "messagePopupCheck"; x: 15
            text: qsTr("For incoming messages") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.incoming-message"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.incoming-message", checked)
        }
        CheckBox {
            objectName: "filePopupCheck"; x: 15
            text: qsTr("For incoming file") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.incoming-file-transfer"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.incoming-file-transfer", checked)
        }
        CheckBox {
            objectName: "onlinePopupCheck"; x: 15
            text: qsTr("When contact logs in") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.status.online"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.status.online", checked)
        }
        CheckBox {
            objectName: "offlinePopupCheck"; x: 15
            text: qsTr("When contact becomes not avaliable") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.status.offline"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.status.offline", checked)
        }
        CheckBox {
            objectName: "statusPopupCheck"; x: 15
            text: qsTr("When contact status changes") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.status.other-changes"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.status.other-changes", checked)
        }
        CheckBox {
            objectName: "mailPopupCheck"; x: 15; visible: skin.extendedViewFlag
            text: qsTr("For receiving mail in a mailbox: ") + widget.emptyString
            checked: page.flag("options.ui.notifications.passive-popups.mail-received"); onClicked: page.optionsChanged("options.ui.notifications.passive-popups.mail-received", checked)
        }
        Item { width: 1; height: 0 }
        CheckBox {
            objectName: "quitCheck"
            text: qsTr("Do not ask me about Parlavo Desk quit") + widget.emptyString
            checked: page.flag("options.ui.quit.auto-popup"); onClicked: page.optionsChanged("options.ui.quit.auto-popup", checked)
        }
        CheckBox {
            objectName: "sharingCheck"
            text: qsTr("Auto accept incoming sharing") + widget.emptyString
            checked: page.flag("options.ui.sharing.auto-popup"); onClicked: page.optionsChanged("options.ui.sharing.auto-popup", checked)
        }
        CheckBox {
            objectName: "callCheck"
            text: qsTr("Auto accept incoming call") + widget.emptyString
            checked: page.flag("options.ui.incoming-call.auto-popup"); onClicked: page.optionsChanged("options.ui.incoming-call.auto-popup", checked)
        }
        CheckBox {
            objectName: "conferenceCheck"
            text: qsTr("Auto accept incoming instant conference") + widget.emptyString
            checked: page.flag("options.ui.incoming-conference.auto-popup"); onClicked: page.optionsChanged("options.ui.incoming-conference.auto-popup", checked)
        }
        CheckBox {
            objectName: "ignoreCheck"
            text: qsTr("Ignore messages from contacts not in my list") + widget.emptyString
            checked: page.flag("options.messages.ignore-non-roster-contacts"); onClicked: page.optionsChanged("options.messages.ignore-non-roster-contacts", checked)
        }
        CheckBox {
            objectName: "messageOpenCheck"
            text: qsTr("Auto open new messages") + widget.emptyString
            checked: page.flag("options.ui.message.auto-popup"); onClicked: page.optionsChanged("options.ui.message.auto-popup", checked)
        }
        CheckBox {
            objectName: "awayOpenCheck"
            text: qsTr("Allow auto open even in absence mode") + widget.emptyString
            checked: page.flag("options.ui.notifications.popup-dialogs.suppress-while-away"); onClicked: page.optionsChanged("options.ui.notifications.popup-dialogs.suppress-while-away", checked)
        }
        CheckBox {
            objectName: "strangerOpenCheck"
            text: qsTr("Allow auto open even from contacts not in my list") + widget.emptyString
            checked: page.flag("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster"); onClicked: page.optionsChanged("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster", checked)
        }
        CheckBox {
            objectName: "fileAcceptCheck"
            text: qsTr("Auto accept new files") + widget.emptyString
            checked: page.flag("options.ui.file-transfer.auto-popup"); onClicked: page.optionsChanged("options.ui.file-transfer.auto-popup", checked)
        }
        CheckBox {
            objectName: "alertCheck"
            text: qsTr("Notify about bad calling conditions") + widget.emptyString
            checked: page.flag("agent.alert.visible"); onClicked: page.optionsChanged("agent.alert.visible", checked)
        }
        CheckBox {
            objectName: "taskbarCheck"; visible: !skin.macosFlag
            text: qsTr("Notify by blinking taskbar") + widget.emptyString
            checked: page.flag("options.ui.notifications.taskbar.blinking"); onClicked: page.optionsChanged("options.ui.notifications.taskbar.blinking", checked)
        }
        Item { width: 1; height: 0 }
        CheckBox {
            objectName: "authorizationCheck"; visible: false
            text: qsTr("Auto contacts authorization") + widget.emptyString
            checked: page.flag("options.subscriptions.automatically-allow-authorization"); onClicked: page.optionsChanged("options.subscriptions.automatically-allow-authorization", checked)
        }
        CheckBox {
            objectName: "subscriptionCheck"; visible: false
            text: qsTr("Notify about authorization") + widget.emptyString
            checked: page.flag("options.ui.notifications.successful-subscription"); onClicked: page.optionsChanged("options.ui.notifications.successful-subscription", checked)
        }
    }
}
