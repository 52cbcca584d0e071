import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// The hardware setup wizard: speakers, microphone and video pages, each
// with its check and its device, volume and automatic setup.
Item {
    id: root
    width: 800
    height: 650
    property int pageIndex: 0

    function openPage(index) {
        pageIndex = index
        pages.sourceComponent = [speakersPage, microphonePage, videoPage][index]
    }

    Window {
        anchors.fill: parent
        title: qsTr("Hardware setup wizard") + widget.emptyString

        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            onExpandClicked: widget.visibility === 5 ? widget.showNormal() : widget.showFullScreen()
            onHideClicked: widget.showMinimized()
            onCloseClicked: widget.hide()
        }
        Logo {
            id: logo
            anchors.left: parent.leftWindow.right
            anchors.leftMargin: 15
            anchors.top: parent.topWindow.bottom
            anchors.topMargin: 15
            width: 32; height: 32; pixelSize: 18
            source: typeof url_logo !== "undefined" ? url_logo : ""
        }
        HeadingText {
            anchors.left: logo.right
            anchors.leftMargin: 10
            anchors.verticalCenter: logo.verticalCenter
            text: "— " + qsTr("Hardware setup wizard") + widget.emptyString
        }
        Column {
            id: nav
            anchors.left: parent.leftWindow.right
            anchors.leftMargin: 15
            anchors.top: logo.bottom
            anchors.topMargin: 20
            width: root.width / 5
            spacing: 7
            AgentText {
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("Before using the program, check your equipment") + widget.emptyString
            }
            Repeater {
                model: [qsTr("Speakers") + widget.emptyString, qsTr("Microphone") + widget.emptyString,
                        qsTr("Video") + widget.emptyString]
                SetupTab {
                    objectName: "wizardTab" + index
                    baseWidth: nav.width
                    label: modelData
                    selected: root.pageIndex === index
                    onActivated: root.openPage(index)
                }
            }
        }
        Rectangle {
            id: content
            anchors.left: nav.right
            anchors.leftMargin: -1
            anchors.top: nav.top
            anchors.right: parent.rightWindow.left
            anchors.rightMargin: 15
            anchors.bottom: parent.bottomWindow.top
            anchors.bottomMargin: 50
            border.width: 1
            border.color: Palette.frame
            Loader {
                id: pages
                objectName: "wizardPages"
                anchors.fill: parent
                anchors.margins: 15
                sourceComponent: speakersPage
                onLoaded: hardwareWizard.pageChanged(root.pageIndex)
            }
        }
        Button {
            objectName: "finishButton"
            anchors.right: content.right
            anchors.top: content.bottom
            anchors.topMargin: 8
            text: qsTr("Finish") + widget.emptyString
            onClicked: widget.hide()
        }
    }

    // The device, volume and automatic setup of a page.
    component DeviceArea: Column {
        id: area
        property string deviceKey: ""
        property string volumeKey: ""
        property string autoKey: ""
        property string autoText: ""
        property string note: ""
        property var devices: null
        property int reported: 100
        signal deviceChosen(string name)
        width: parent ? parent.width : 400
        spacing: 8
        Line { width: area.width }
        Row {
            width: area.width
            spacing: 10
            AgentText { width: area.width / 2 - 10; wrapMode: Text.WordWrap; text: area.note }
            Column {
                spacing: 8
                FieldKeyText { text: qsTr("Device") + widget.emptyString }
                DeviceBox {
                    objectName: area.deviceKey + "WizardBox"
                    width: area.width / 2 - 10
                    devices: area.devices
                    stored: optionsHardware.getOption(area.deviceKey) || ""
                    onRecorded: {
                        hardwareWizard.setOption(area.deviceKey, name)
                        optionsHardware.optionsChanged(area.deviceKey, name)
                    }
                    onTextChanged: area.deviceChosen(text)
                }
                VolumeRow {
                    id: volume
                    objectName: area.volumeKey + "WizardVolume"
                    visible: area.volumeKey !== ""
                    minimum: 1
                    enabled: !auto.checked
                    stored: optionsHardware.getOption(area.volumeKey) === undefined ? 100 : optionsHardware.getOptionInt(area.volumeKey)
                    onRecorded: {
                        hardwareWizard.setOption(area.volumeKey, Number(text))
                        optionsHardware.optionsChanged(area.volumeKey, Number(text))
                    }
                    Connections {
                        target: area
                        function onReportedChanged() { volume.setValue(area.reported) }
                    }
                }
                CheckBox {
                    id: auto
                    objectName: area.autoKey + "WizardCheck"
                    visible: area.autoKey !== ""
                    text: area.autoText
                    checked: area.autoKey !== "" && optionsHardware.getOption(area.autoKey) === true
                    onClicked: {
                        hardwareWizard.setOption(area.autoKey, checked)
                        optionsHardware.optionsChanged(area.autoKey, checked)
                        if (checked && volume.field.text !== "100") volume.field.text = "100"
                    }
                }
            }
        }
    }

    Component {
        id: speakersPage
        Item {
            objectName: "speakersPage"
            property string state_: "default"
            HeadingText { id: h1; text: qsTr("Speakers") + widget.emptyString }
            Rectangle {
                id: play
                objectName: "playMelody"
                anchors.top: h1.bottom
                anchors.topMargin: 15
                width: 130; height: 130; radius: 65
                color: Palette.button
                AgentText { anchors.centerIn: parent; color: "#ffffff"; font.pixelSize: 40; text: "\u25b6" }
                MouseArea { anchors.fill: parent; onClicked: hardwareWizard.playTestMelody() }
            }
            LevelScale {
                objectName: "speakerScale"
                anchors.top: play.bottom
                anchors.topMargin: 10
                level: hardwareWizard.speakerLevel
            }
            Column {
                anchors.left: play.right
                anchors.leftMargin: 20
                anchors.right: parent.right
                anchors.top: play.top
                spacing: 10
                readonly property var texts: ({
                    "default": [qsTr("Press to check speakers"), qsTr("Have you heard the melody from your speakers?")],
                    "succeed": [qsTr("The checking of dynamics is successfull"), qsTr("Go to the next step and adjust your microphone")],
                    "firstNo": [qsTr("The possible reasons of problem are:"), qsTr("- Check power supply of your speakers \n- Make sure that the sound level is not minimal \n- Make sure the speakers are connected \n\nCheck again. Is there any sound now?")],
                    "secondNo": [qsTr("Sorry, but it seems the problem is caused by hardware."), qsTr("Try to ask for hardware support")]})
                HeadingText { objectName: "speakersHeading"; width: parent.width; wrapMode: Text.WordWrap; text: parent.texts[state_][0] + widget.emptyString }
                AgentText { width: parent.width; wrapMode: Text.WordWrap; text: parent.texts[state_][1] + widget.emptyString }
                Row {
                    spacing: 10
                    Button { objectName: "speakersYes"; visible: state_ === "default" || state_ === "firstNo"; text: qsTr("Yes") + widget.emptyString; onClicked: state_ = "succeed" }
                    Button { objectName: "speakersNo"; alter: true; visible: state_ === "default" || state_ === "firstNo"; text: qsTr("No") + widget.emptyString; onClicked: state_ = state_ === "default" ? "firstNo" : "secondNo" }
                    Button { objectName: "speakersNext"; visible: state_ === "succeed"; text: qsTr("Adjust microphone") + widget.emptyString; onClicked: root.openPage(1) }
                    Button { objectName: "speakersOk"; visible: state_ === "secondNo"; text: qsTr("OK") + widget.emptyString; onClicked: state_ = "default" }
                }
            }
            DeviceArea {
                anchors.bottom: parent.bottom
                height: 180
                deviceKey: "speaker"; volumeKey: "speaker.value"; autoKey: "options.audio.auto_speaker"
                autoText: qsTr("Speakers auto setup") + widget.emptyString
                note: qsTr("You can use desktop speakers or headset. Please make sure that it is properly connected to your computer.") + widget.emptyString
                devices: hardwareWizard.getSpeakerModel()
                reported: hardwareWizard.speakerVolume
                onDeviceChosen: parent.state_ = "default"
            }
        }
    }

    Component {
        id: microphonePage
        Item {
            objectName: "microphonePage"
            property string state_: "default"
            HeadingText { id: h2; text: qsTr("Microphone") + widget.emptyString }
            Rectangle {
                id: mic
                objectName: "micPicture"
                anchors.top: h2.bottom
                anchors.topMargin: 15
                width: 130; height: 130; radius: 12
                readonly property int level: hardwareWizard.micLevel
                // 0 below 5, 30 below 45, 60 below 75, 90 below 95, else 100.
                readonly property int picture: level < 5 ? 0 : level < 45 ? 30 : level < 75 ? 60 : level < 95 ? 90 : 100
                color: Qt.rgba(0.25, 0.68, 0.29, 0.15 + picture / 125)
            }
            LevelScale {
                objectName: "micScale"
                anchors.top: mic.bottom
                anchors.topMargin: 10
                level: hardwareWizard.micLevel
            }
            Column {
                anchors.left: mic.right
                anchors.leftMargin: 20
                anchors.right: parent.right
                anchors.top: mic.top
                spacing: 10
                readonly property var texts: ({
                    "default": [qsTr("Read following text into your microphone:"), qsTr("All the world's a stage,\nAnd all the men and women merely players,\nThey have their exits and their entrances,\nAnd one man in his time plays many parts,\nHis acts being seven ages.")],
                    "succeed": [qsTr("Your microphone is ready!"), qsTr("Now people can hear you.\nNext, check if your camera works\n so you could talk and see each other!")],
                    "firstNo": [qsTr("Try the following:"), qsTr("- Check that the proper microphone has been chosen\n- Try to speak up during microphone test\n- Make sure that microphone is on\n- Check that the microphone is connected\n\nCheck out again. The microphone is ready now?")],
                    "secondNo": [qsTr("Sorry, but it seems the problem\nis caused by hardware."), qsTr("Try to ask for hardware support")]})
                HeadingText { objectName: "micHeading"; width: parent.width; wrapMode: Text.WordWrap; text: parent.texts[state_][0] + widget.emptyString }
                AgentText { width: parent.width; wrapMode: Text.WordWrap; text: parent.texts[state_][1] + widget.emptyString }
                AgentText { objectName: "micQuestion"; visible: state_ === "default"; text: qsTr("Has sound bar reflected your voice?") + widget.emptyString }
                Row {
                    spacing: 10
                    Button { objectName: "micYes"; visible: state_ === "default" || state_ === "firstNo"; text: qsTr("Yes") + widget.emptyString; onClicked: state_ = "succeed" }
                    Button { objectName: "micNo"; alter: true; visible: state_ === "default" || state_ === "firstNo"; text: qsTr("No") + widget.emptyString; onClicked: state_ = state_ === "default" ? "firstNo" : "secondNo" }
                    Button { objectName: "micNext"; visible: state_ === "succeed"; text: qsTr("Adjust camera") + widget.emptyString; onClicked: root.openPage(2) }
                    Button { objectName: "micOk"; visible: state_ === "secondNo"; text: qsTr("OK") + widget.emptyString; onClicked: state_ = "default" }
                }
            }
            DeviceArea {
                anchors.bottom: parent.bottom
                height: 180
                deviceKey: "microphone"; volumeKey: "microphone.value"; autoKey: "voice.wx.agc"
                autoText: qsTr("Microphone auto setup") + widget.emptyString
                note: qsTr("As a microphone you can use camera microphone, external microphone or headset.") + widget.emptyString
                devices: hardwareWizard.getMicModel()
                reported: hardwareWizard.micVolume
            }
        }
    }

    Component {
        id: videoPage
        Item {
            objectName: "videoPage"
            HeadingText { id: h3; text: qsTr("Video") + widget.emptyString }
            Rectangle {
                id: place
                color: "#000000"
                objectName: "preview"
                anchors.top: h3.bottom
                anchors.topMargin: 20
                anchors.left: parent.left
                anchors.leftMargin: 20
                width: 250; height: 250
                onXChanged: hardwareWizard.setPreviewGeometry()
                onYChanged: hardwareWizard.setPreviewGeometry()
                onWidthChanged: hardwareWizard.setPreviewGeometry()
                onHeightChanged: hardwareWizard.setPreviewGeometry()
                Component.onCompleted: hardwareWizard.setPreviewGeometry()
            }
            AgentText {
                objectName: "videoStatus"
                readonly property var cameras: hardwareWizard.getCameraModel()
                readonly property bool busy: !!mediaDeviceState && mediaDeviceState.videoBusy
                anchors.top: place.top
                anchors.left: busy ? parent.left : place.right
                anchors.leftMargin: busy ? 0 : 20
                anchors.right: parent.right
                wrapMode: Text.WordWrap
                text: (!cameras || cameras.rowCount() === 0
                       ? qsTr("Your camera isn't ready. Perhaps you didn't connect it. If not, contact your system administrator.")
                       : busy
                         ? qsTr("Can't start video. Try closing other programs that might be using your webcam.")
                         : qsTr("Your camera is ready!")) + widget.emptyString
            }
            DeviceArea {
                anchors.bottom: parent.bottom
                height: 180
                deviceKey: "camera"
                note: qsTr("If you can see the video, your camera works properly. Otherwise please choose another camera for video transmission.") + widget.emptyString
                devices: hardwareWizard.getCameraModel()
                onDeviceChosen: hardwareWizard.showPreview(name)
            }
        }
    }
}
