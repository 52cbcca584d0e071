import QtQuick 2.15
import "Palette.js" as Palette

// Frame of a frameless scene: a 40-pixel title area that drags the view, the
// content edges as anchor items, and a waiting overlay while the view waits.
Rectangle {
    id: frame
    property string title: ""
    property int margin: 12
    property int bottomHeight: 0
    readonly property alias leftWindow: leftEdge
    readonly property alias rightWindow: rightEdge
    readonly property alias topWindow: titleArea
    readonly property alias bottomWindow: bottomEdge
    signal pressedArea()

    color: Palette.window
    border.color: Palette.frame
    border.width: 1

    Rectangle {
        id: titleArea
        objectName: "windowTitleArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 40
        color: Palette.title
        MouseArea {
            anchors.fill: parent
            onPressed: { frame.pressedArea(); widget.setMousePress(Qt.point(mouse.x, mouse.y)) }
            onPositionChanged: widget.setMouseMove(Qt.point(mouse.x, mouse.y))
            onReleased: widget.setMouseRelease(Qt.point(mouse.x, mouse.y))
        }
        TitleText {
            objectName: "windowTitle"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width * 0.6
            text: frame.title
        }
    }
    Item {
        id: leftEdge
        anchors.left: parent.left
        anchors.top: titleArea.bottom
        anchors.bottom: bottomEdge.top
        width: frame.margin
    }
    Item {
        id: rightEdge
        anchors.right: parent.right
        anchors.top: titleArea.bottom
        anchors.bottom: bottomEdge.top
        width: frame.margin
    }
    Item {
        id: bottomEdge
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: frame.bottomHeight
    }

    Rectangle {
        id: waitOverlay
        objectName: "waitOverlay"
        anchors.fill: parent
        z: 900
        color: Palette.overlay
        visible: widget.waiting
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        WaitIndicator { anchors.centerIn: parent; running: waitOverlay.visible }
    }
}
