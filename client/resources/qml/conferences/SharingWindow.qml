import QtQuick 2.15
import RectangleWidget 1.0
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// Another party's shared screen: the picture is drawn by a native window
// kept over "sharingVideoRect"; below it full screen and the three scales.
FocusScope {
    id: root
    objectName: "sharingWindowRoot"
    width: 720
    height: 640
    focus: true
    function tr(text) { return text + widget.emptyString }
    // The scale drawn pressed: the one last chosen, or the agent's.
    property string shownScale: sharingWindow.scale
    Connections {
        target: sharingWindow
        function onScaleChanged() { root.shownScale = sharingWindow.scale }
    }

    Window {
        id: frameWindow
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
            closeVisible: false
            menuVisible: false
            rootVisible: false
            hideVisible: true
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { objectName: "sharingLogo"; height: 24; width: 24; source: Pictures.logo() }
            Image {
                objectName: "sharingDragHolder"
                anchors.verticalCenter: parent.verticalCenter
                source: skin.confDragholderUrl
            }
        }
    }

    Rectangle {
        id: frame
        objectName: "sharingFrame"
        x: 12; y: 50
        width: root.width - 24
        height: root.height - 62
        radius: skin.callBackgroundRadius
        color: "#1d2d3d"
        border.color: Palette.frame
        Image {
            anchors.fill: parent
            source: skin.callBackgroundUrl
            fillMode: Image.Stretch
        }

        RectangleWidget {
            id: sharingVideoRect
            objectName: "sharingVideoRect"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: buttonRow.top
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 20
            anchors.bottomMargin: 15
            function place() { if (visible) sharingWindow.setSharingVideoGeometry(objectName) }
            onWidthChanged: place()
            onHeightChanged: place()
            onVisibleChanged: place()
            Rectangle { anchors.fill: parent; color: "#000000" }
        }

        Row {
            id: buttonRow
            objectName: "sharingButtonRow"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            height: 31
            spacing: 6

            component BarButton: Rectangle {
                id: b
                property string glyph: ""
                property string tip: ""
                property bool pressedLook: false
                signal activated()
                height: 31; radius: 4
                color: pressedLook ? "#3a7bd5" : (area.containsMouse ? "#3a5573" : "#2c445c")
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: b.glyph
                    color: "#ffffff"
                    font.pixelSize: 12
                    font.family: "DejaVu Sans"
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: b.activated()
                    onEntered: { var p = mapToItem(null, 0, height + 4); widget.showToolTip(p.x, p.y, 130, 30, root.tr(b.tip)) }
                    onExited: widget.hideToolTip()
                }
            }

            BarButton {
                objectName: "sharingFullScreenButton"
                width: 30
                glyph: "\u2922"
                tip: qsTr("Full-screen mode")
                visible: !skin.macosFlag
                onActivated: sharingWindow.setFullScreen()
            }
            Repeater {
                model: [
                    { name: "scaleFitButton", value: "fit", glyph: "\u2b1a", width: 31, tip: qsTr("Fit to window") },
                    { name: "scale50Button", value: "50", glyph: "\u00bd", width: 30, tip: qsTr("50%") },
                    { name: "scale100Button", value: "100", glyph: "1:1", width: 30, tip: qsTr("Original size") }
                ]
                BarButton {
                    objectName: modelData.name
                    width: modelData.width
                    glyph: modelData.glyph
                    tip: modelData.tip
                    pressedLook: root.shownScale === modelData.value
                    onActivated: {
                        sharingWindow.scale = modelData.value
                        root.shownScale = modelData.value
                    }
                }
            }
        }
    }

    // Full screen: the sharing widget covers the whole view.
    Rectangle {
        objectName: "sharingFullScreenCover"
        anchors.fill: parent
        z: 100
        color: "#02426a"
        visible: sharingWindow.fullScreen
    }
}
