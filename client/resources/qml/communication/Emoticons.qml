import QtQuick 2.15
import "../elements/Palette.js" as Palette

// The emoticon picker; hides itself half a second after the mouse leaves.
Rectangle {
    id: picker
    property bool wide: true
    signal selected(string key)

    width: wide ? 450 : 265
    height: wide ? 78 : 105
    color: Palette.menu
    border.color: Palette.frame
    radius: 6

    // The skin's menu panel.
    BorderImage {
        objectName: "emoticonPanel"
        anchors.fill: parent
        border { left: 26; top: 26; right: 26; bottom: 26 }
        source: typeof url_roster_menu_bg !== "undefined" && String(url_roster_menu_bg) !== "" ? String(url_roster_menu_bg) : ""
    }
    Timer { id: leave; interval: 500; onTriggered: picker.visible = false }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: leave.stop()
        onExited: leave.start()
    }
    GridView {
        id: grid
        objectName: "emoticonGrid"
        anchors.fill: parent
        anchors.margins: 8
        cellWidth: 26
        cellHeight: 26
        clip: true
        model: emoticonsModel
        delegate: Item {
            width: 26; height: 26
            Image {
                anchors.centerIn: parent
                width: 24; height: 24
                source: model.image
                scale: cell.containsMouse ? 0.8 : 1.0
                smooth: cell.containsMouse
            }
            MouseArea {
                id: cell
                anchors.fill: parent
                hoverEnabled: true
                onEntered: leave.stop()
                onClicked: picker.selected(model.key)
            }
        }
    }
}
