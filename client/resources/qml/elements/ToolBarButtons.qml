import QtQuick 2.15
import "Palette.js" as Palette

// Title-bar buttons. They act on the view themselves and also emit
// closeClicked, hideClicked and expandClicked for scenes that handle them.
// The expand button maximises, or with expandToFullScreen goes full screen.
Row {
    id: bar
    property bool expandVisible: true
    property bool expandToFullScreen: false
    property bool hideVisible: true
    property bool menuVisible: false
    property bool rootVisible: false
    property bool rootChecked: false
    property bool closeVisible: true

    signal showMenu(int posX, int posY)
    signal rootClicked()
    signal closeClicked()
    signal hideClicked()
    signal expandClicked()

    spacing: 2
    visible: !(typeof skin !== "undefined" && skin && skin.macosFlag)
    height: 24

    component BarButton: Rectangle {
        id: b
        property string glyph: ""
        property bool checked: false
        signal activated()
        width: 26; height: 24; radius: 3
        color: area.pressed ? "#33ffffff" : (area.containsMouse || checked ? "#22ffffff" : "transparent")
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: b.glyph
            color: "#ffffff"
            font.pixelSize: 14
            font.bold: true
            font.family: "DejaVu Sans"
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: b.activated()
        }
    }

    BarButton {
        objectName: "toolBarMenu"
        visible: bar.menuVisible
        glyph: "\u2261"
        onActivated: {
            var p = mapToItem(null, 0, height)
            bar.showMenu(p.x, p.y)
        }
    }
    BarButton {
        objectName: "toolBarRoot"
        visible: bar.rootVisible
        glyph: "\u2020"
        checked: bar.rootChecked
        rotation: bar.rootChecked ? 0 : 45
        onActivated: bar.rootClicked()
    }
    BarButton {
        objectName: "toolBarHide"
        visible: bar.hideVisible
        glyph: "\u2013"
        onActivated: {
            bar.hideClicked()
            widget.showMinimized()
        }
    }
    BarButton {
        objectName: "toolBarExpand"
        visible: bar.expandVisible
        readonly property bool expanded: bar.expandToFullScreen ? widget.fullScreen : widget.maximized
        glyph: expanded ? "\u2750" : "\u25a1"
        onActivated: {
            bar.expandClicked()
            if (expanded) widget.showNormal()
            else if (bar.expandToFullScreen) widget.showFullScreen()
            else widget.showMaximized()
        }
    }
    BarButton {
        objectName: "toolBarClose"
        visible: bar.closeVisible
        glyph: "\u00d7"
        onActivated: {
            bar.closeClicked()
            widget.close()
        }
    }
}
