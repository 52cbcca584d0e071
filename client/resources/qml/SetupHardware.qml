import QtQuick 2.15
import OptionsHardware 1.0
import "elements"
import "elements/OptionValues.js" as OptionValues
import "elements/Palette.js" as Palette

// The hardware page: microphone, speaker and camera, the two volumes with
// their automatic setup, the name in the video frame and the preview place.
OptionsHardware {
    id: page
    objectName: "OptionsHardware"
    width: 520
    height: 520

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    function flag(key) { return OptionValues.isOn(page.getOption(key)) }

    HeadingText {
        id: heading
        text: qsTr("Hardware") + widget.emptyString
    }

    Column {
        id: column
        anchors.top: heading.bottom
        anchors.topMargin: 15
        width: parent.width
        spacing: 10

        Row {
            spacing: 10
            FieldKeyText { width: 90; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Microphone") + widget.emptyString }
            DeviceBox {
                objectName: "microphoneBox"
                devices: page.micModel()
                stored: page.getOption("microphone") || ""
                onRecorded: page.optionsChanged("microphone", name)
            }
        }
        VolumeRow {
            id: micVolume
            objectName: "micVolume"
            enabled: !micAuto.checked
            stored: page.getOption("microphone.value") === undefined ? 100 : page.getOptionInt("microphone.value")
            onRecorded: page.optionsChanged("microphone.value", text)
        }
        CheckBox {
            id: micAuto
            objectName: "micAutoCheck"
            text: qsTr("Microphone auto setup") + widget.emptyString
            checked: page.flag("voice.wx.agc")
            onClicked: {
                page.optionsChanged("voice.wx.agc", checked)
                if (checked) micVolume.setValue(100)
            }
        }
        Line { width: page.width }
        Row {
            spacing: 10
            FieldKeyText { width: 90; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Speaker") + widget.emptyString }
            DeviceBox {
                objectName: "speakerBox"
                devices: page.speakerModel()
                stored: page.getOption("speaker") || ""
                onRecorded: page.optionsChanged("speaker", name)
            }
        }
        VolumeRow {
            id: speakerVolume
            objectName: "speakerVolume"
            enabled: !speakerAuto.checked
            stored: page.getOption("speaker.value") === undefined ? 100 : page.getOptionInt("speaker.value")
            onRecorded: page.optionsChanged("speaker.value", text)
        }
        CheckBox {
            id: speakerAuto
            objectName: "speakerAutoCheck"
            text: qsTr("Auto setup speaker") + widget.emptyString
            checked: page.flag("options.audio.auto_speaker")
            onClicked: {
                page.optionsChanged("options.audio.auto_speaker", checked)
                if (checked) speakerVolume.setValue(100)
            }
        }
        Line { width: page.width }
        Item {
            width: page.width
            height: 150
            Column {
                spacing: 10
                Row {
                    spacing: 10
                    FieldKeyText { width: 90; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Camera") + widget.emptyString }
                    DeviceBox {
                        objectName: "cameraBox"
                        width: 200
                        devices: page.cameraModel()
                        stored: page.getOption("camera") || ""
                        onRecorded: page.optionsChanged("camera", name)
                        // Every camera shown, the first included, is previewed.
                        onTextChanged: setupMain.showPreview(text)
                        Component.onCompleted: setupMain.showPreview(text)
                    }
                }
                CheckBox {
                    objectName: "viewNameCheck"
                    text: qsTr("Show user name in video frame") + widget.emptyString
                    checked: page.flag("view.name")
                    onClicked: page.optionsChanged("view.name", checked)
                }
            }
            Rectangle {
                objectName: "preview"
                anchors.right: parent.right
                width: 150
                height: 150
                color: "#000000"
                onXChanged: setupMain.setPreviewGeometry()
                onYChanged: setupMain.setPreviewGeometry()
                onWidthChanged: setupMain.setPreviewGeometry()
                onHeightChanged: setupMain.setPreviewGeometry()
                Component.onCompleted: setupMain.setPreviewGeometry()
                AgentText {
                    objectName: "busyText"
                    anchors.fill: parent
                    anchors.margins: 8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    color: "#ffffff"
                    visible: mediaDeviceState.videoBusy
                    text: qsTr("Can't start video. Try closing other programs that might be using your webcam.") + widget.emptyString
                }
            }
        }
    }
}
