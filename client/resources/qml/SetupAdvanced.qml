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

    // One customisation set chooses the video resolution and the audio codec
    // by hand while conference settings do not come from the web server.
    readonly property bool extended: typeof agentOptions !== "undefined" && agentOptions.customSet === "ZVK"

    // The panel may be taller than the page: the page scrolls then.
    Flickable {
        id: area
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: content.height

        Item {
            id: content
            width: area.width
            height: panel.visible ? panel.y + panel.height + 10 : area.height

            HeadingText {
                id: heading
                text: qsTr("Advanced") + widget.emptyString
            }

            Column {
                id: column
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
                    visible: !page.extended
                    text: qsTr("Getting conference settings from web server") + widget.emptyString
                    checked: OptionValues.isOn(page.getOption("agent.web-options"))
                    onClicked: page.optionsChanged("agent.web-options", checked)
                }
            }

            Rectangle {
                id: panel
                objectName: "extendedPanel"
                visible: page.extended
                anchors.top: column.bottom
                anchors.topMargin: 10
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.rightMargin: 14
                height: Math.max(inner.implicitHeight + 20, area.height - y - 10)
                color: "transparent"
                border.color: typeof url_settings_separator_color !== "undefined" && String(url_settings_separator_color) !== ""
                              ? String(url_settings_separator_color) : "#c9d1dc"
                radius: 4

                property int sizeW: 320
                property int sizeH: 240
                property string codec: String(page.getOption("codec.name") || "")
                readonly property bool enoughCpu: Number(page.getOption("agent.cpu.total")) > 3
                readonly property string cpuSuffix: enoughCpu ? "" : qsTr("Not enough CPU power") + widget.emptyString
                readonly property var sizes: [
                    ["hdRadio", "HD (1280x720) " + cpuSuffix, 1280, 720, "2000", "{60;4500}", true],
                    ["edRadio", "ED (864\u0445480) " + cpuSuffix, 864, 480, "1300", "{60;3000}", true],
                    ["hqRadio", "HQ (640\u0445480)", 640, 480, "1100", "{60;2500}", false],
                    ["sdRadio", "SD (320x240)", 320, 240, "500", "{60;1200}", false]]
                readonly property bool customSize: {
                    for (var i = 0; i < sizes.length; ++i)
                        if (sizes[i][2] === sizeW && sizes[i][3] === sizeH) return false
                    return true
                }

                Component.onCompleted: {
                    var text = String(page.getOption("video.size") || "").replace(/[{}]/g, "")
                    if (text.indexOf(";") === 0) return
                    var parts = text.split(";")
                    var w = parseInt(parts[0]), h = parseInt(parts[1])
                    if (parts.length === 2 && isFinite(w) && isFinite(h)) { sizeW = w; sizeH = h }
                }

                Column {
                    id: inner
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8

                    CheckBox {
                        id: panelWeb
                        objectName: "panelWebOptionsCheck"
                        text: qsTr("Getting conference settings from web server") + widget.emptyString
                        checked: OptionValues.isOn(page.getOption("agent.web-options"))
                        onClicked: page.optionsChanged("agent.web-options", checked)
                    }
                    Column {
                        objectName: "resolutionGroup"
                        enabled: !panelWeb.checked
                        spacing: 5
                        FieldKeyText { text: qsTr("Video resolution") + widget.emptyString }
                        Repeater {
                            model: panel.sizes
                            RadioButton {
                                objectName: modelData[0]
                                text: modelData[1]
                                enabled: !modelData[6] || panel.enoughCpu
                                checked: panel.sizeW === modelData[2] && panel.sizeH === modelData[3]
                                onClicked: {
                                    panel.sizeW = modelData[2]
                                    panel.sizeH = modelData[3]
                                    checked = Qt.binding(function() { return panel.sizeW === modelData[2] && panel.sizeH === modelData[3] })
                                    page.optionsChanged("video.size", "{" + modelData[2] + ";" + modelData[3] + "}")
                                    page.optionsChanged("video.encoder.bitrate", modelData[4])
                                    page.optionsChanged("video.ars.bitrate", modelData[5])
                                }
                            }
                        }
                        RadioButton {
                            objectName: "customSizeRadio"
                            visible: panel.customSize
                            checked: panel.customSize
                            text: qsTr("Custom (") + panel.sizeW + "x" + panel.sizeH + ")" + widget.emptyString
                        }
                    }
                    Column {
                        objectName: "codecGroup"
                        enabled: !panelWeb.checked
                        spacing: 5
                        FieldKeyText { text: qsTr("Audio codec") + widget.emptyString }
                        Grid {
                            columns: Math.max(1, Math.floor(inner.width / 150))
                            Repeater {
                                model: ["NORVAN QX-TR Ver2.5", "G.711 uLaw", "GSM", "G.723.1", "G.711 ALaw", "G.722 64 kbps",
                                        "G.728", "G.729", "Speex NB", "iLBC", "Speex WB", "GSM AMR NB", "GSM AMR WB", "SILK-NB",
                                        "SILK-WB", "G.722.1 WB 24 kbps", "G.722.1 WB 32 kbps", "G.722 48 kbps", "G.722 56 kbps",
                                        "G.726 16 kbps", "G.726 24 kbps", "G.726 32 kbps", "G.726 40 kbps", "G.711 WB ALaw",
                                        "G.711 WB uLaw"]
                                Item {
                                    width: 150
                                    height: 25
                                    RadioButton {
                                        objectName: "codec_" + modelData
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 145
                                        text: modelData
                                        checked: panel.codec === modelData
                                        onClicked: {
                                            panel.codec = modelData
                                            checked = Qt.binding(function() { return panel.codec === modelData })
                                            page.optionsChanged("codec.name", modelData)
                                        }
                                    }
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
