import QtQuick 2.15
import OptionsAppearence 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues

// The appearance page: the contact list's transparency, visual effects,
// the main button, document viewing and what the contact list shows.
OptionsAppearence {
    id: page
    objectName: "OptionsAppearence"
    width: 520
    height: 560

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    function flag(key) { return OptionValues.isOn(page.getOption(key)) }

    HeadingText {
        id: heading
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Appearance") + widget.emptyString
    }

    Column {
        anchors.top: heading.bottom
        anchors.topMargin: 15
        width: parent.width
        spacing: 0

        CheckBox {
            id: useOpacity
            objectName: "opacityCheck"
            width: page.width
            text: qsTr("Transparency of roster") + widget.emptyString
            checked: page.flag("options.ui.roster.use-opacity")
            onClicked: page.optionsChanged("options.ui.roster.use-opacity", checked)
        }
        Item { width: 1; height: 10 }
        Row {
            objectName: "opacityRow"
            spacing: 15
            enabled: useOpacity.checked
            Slider {
                id: opacitySlider
                objectName: "opacitySlider"
                anchors.verticalCenter: parent.verticalCenter
                width: page.width - 80 - 15
                value: page.getOptionInt("options.ui.roster.opacity")
                // One edit records once, whichever control made it.
                property int recorded: page.getOptionInt("options.ui.roster.opacity")
                onValueChanged: {
                    var v = Math.round(value)
                    if (v !== Number(opacityField.text)) opacityField.text = String(v)
                    if (v === recorded) return
                    recorded = v
                    page.optionsChanged("options.ui.roster.opacity", v)
                }
            }
            LineEdit {
                id: opacityField
                objectName: "opacityField"
                width: 70
                height: 30
                inputMask: "b00"
                text: String(page.getOptionInt("options.ui.roster.opacity"))
                onTextChanged: {
                    if (Number(text) > 100) {
                        text = "100"
                        return
                    }
                    if (text === "" || Number(text) === Math.round(opacitySlider.value)) return
                    opacitySlider.value = Number(text)
                }
                AgentText { anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter; text: "%" }
            }
        }
        Item { width: 1; height: 20 }
        Line { width: page.width }
        Item { width: 1; height: 20 }
        CheckBox {
            id: effects
            objectName: "effectsCheck"
            width: page.width
            text: qsTr("Turn on visual effects for Parlavo Desk events") + widget.emptyString
            checked: page.flag("options.appearance.visual-effects.turn-on")
            onClicked: page.optionsChanged("options.appearance.visual-effects.turn-on", checked)
        }
        Item { width: 1; height: 10 }
        Row {
            objectName: "animationRow"
            spacing: 20
            enabled: effects.checked
            AgentText { text: qsTr("Animation type:") + widget.emptyString }
            RadioButton {
                id: blinking
                objectName: "blinkingRadio"
                text: qsTr("Blinking") + widget.emptyString
                checked: page.flag("options.appearance.visual-effects.blinking")
                onClicked: { page.optionsChanged("options.appearance.visual-effects.blinking", true); slow.checked = false
                             page.optionsChanged("options.appearance.visual-effects.slow-color-change", false) }
            }
            RadioButton {
                id: slow
                objectName: "slowRadio"
                width: 200
                text: qsTr("Slow color change") + widget.emptyString
                checked: page.flag("options.appearance.visual-effects.slow-color-change")
                onClicked: { page.optionsChanged("options.appearance.visual-effects.slow-color-change", true); blinking.checked = false
                             page.optionsChanged("options.appearance.visual-effects.blinking", false) }
            }
        }
        Item { width: 1; height: 10 }
        Row {
            spacing: 20
            AgentText { text: qsTr("Main function:") + widget.emptyString }
            RadioButton {
                id: conference
                objectName: "conferenceRadio"
                text: qsTr("Conference") + widget.emptyString
                checked: page.getOption("options.ui.look.contactlist.big-button") === "conference"
                onClicked: { call.checked = false; page.optionsChanged("options.ui.look.contactlist.big-button", "conference") }
            }
            RadioButton {
                id: call
                objectName: "callRadio"
                width: 200
                text: qsTr("Call") + widget.emptyString
                checked: page.getOption("options.ui.look.contactlist.big-button") === "call"
                onClicked: { conference.checked = false; page.optionsChanged("options.ui.look.contactlist.big-button", "call") }
            }
        }
        Item { width: 1; height: 10 }
        AgentText { text: qsTr("Document viewing mode:") + widget.emptyString }
        Item { width: 1; height: 10 }
        Row {
            id: scaling
            spacing: 10
            property string stored: String(page.getOption("vnc.client.scaling") || "")
            function pick(value) {
                fit.checked = value === "fit"
                original.checked = value === "100"
                half.checked = value === "50"
                page.optionsChanged("vnc.client.scaling", value)
            }
            RadioButton { id: fit; objectName: "fitRadio"; width: 150; text: qsTr("Fit to window") + widget.emptyString; checked: scaling.stored === "fit"; onClicked: scaling.pick("fit") }
            RadioButton { id: original; objectName: "originalRadio"; width: 150; text: qsTr("Original size") + widget.emptyString; checked: scaling.stored === "100"; onClicked: scaling.pick("100") }
            RadioButton { id: half; objectName: "halfRadio"; width: 50; text: "50%"; checked: scaling.stored === "50"; onClicked: scaling.pick("50") }
        }
        Item { width: 1; height: 20 }
        Line { width: page.width }
        Item { width: 1; height: 20 }
        Column {
            spacing: 5
            CheckBox {
                objectName: "avatarsCheck"; width: page.width
                text: qsTr("Show avatars in contact list") + widget.emptyString
                checked: page.flag("options.appearance.show-avatars-roster")
                onClicked: page.optionsChanged("options.appearance.show-avatars-roster", checked)
            }
            CheckBox {
                objectName: "serverNameCheck"; width: page.width
                text: qsTr("Show account server name in contact list") + widget.emptyString
                checked: page.flag("options.appearance.show-server-roster")
                onClicked: page.optionsChanged("options.appearance.show-server-roster", checked)
            }
            CheckBox {
                objectName: "offlineCheck"; width: page.width
                text: qsTr("Show offline contacts") + widget.emptyString
                checked: page.flag("options.ui.roster.show.offline-contacts")
                onClicked: page.optionsChanged("options.ui.roster.show.offline-contacts", checked)
            }
            CheckBox {
                objectName: "groupsCheck"; width: page.width
                text: qsTr("Show groups") + widget.emptyString
                checked: !page.flag("options.ui.roster.show.hidden-contacts-group")
                onClicked: page.optionsChanged("options.ui.roster.show.hidden-contacts-group", !checked)
            }
            CheckBox {
                objectName: "layoutSetCheck"; width: page.width
                text: qsTr("Show layout set") + widget.emptyString
                checked: page.flag("agent.layout.visible")
                onClicked: page.optionsChanged("agent.layout.visible", checked)
            }
            // Starts checked, then takes the stored value: opening the page
            // with the option off turns the skin's extended view off.
            CheckBox {
                objectName: "extendedViewCheck"
                visible: false
                text: qsTr("Extended view") + widget.emptyString
                checked: true
                onCheckedChanged: {
                    page.optionsChanged("options.appearance.extended-view", checked)
                    skin.extendedViewFlag = checked
                }
                Component.onCompleted: checked = page.flag("options.appearance.extended-view")
            }
        }
    }
}
