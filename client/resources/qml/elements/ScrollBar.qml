import QtQuick 2.15
import "Palette.js" as Palette

// Scroll indicator for a Flickable; dragging the handle scrolls it.
Item {
    id: bar
    property Flickable scrollArea: null
    property int orientation: Qt.Vertical
    readonly property bool vertical: orientation === Qt.Vertical
    readonly property real position: !scrollArea ? 0
        : vertical ? scrollArea.visibleArea.yPosition : scrollArea.visibleArea.xPosition
    readonly property real pageSize: !scrollArea ? 1
        : vertical ? scrollArea.visibleArea.heightRatio : scrollArea.visibleArea.widthRatio

    // The user holds the handle.
    readonly property bool pressed: handleArea.pressed

    width: vertical ? 8 : 100
    height: vertical ? 100 : 8
    visible: pageSize < 1

    Rectangle {
        id: handle
        objectName: "scrollHandle"
        radius: 4
        color: handleArea.pressed ? Palette.mutedText : Palette.fieldBorder
        x: bar.vertical ? 0 : Math.max(0, Math.min(bar.width - width, bar.position * bar.width))
        y: bar.vertical ? Math.max(0, Math.min(bar.height - height, bar.position * bar.height)) : 0
        width: bar.vertical ? bar.width : Math.max(16, bar.pageSize * bar.width)
        height: bar.vertical ? Math.max(16, bar.pageSize * bar.height) : bar.height
        MouseArea {
            id: handleArea
            anchors.fill: parent
            drag.target: parent
            drag.axis: bar.vertical ? Drag.YAxis : Drag.XAxis
            drag.minimumX: 0
            drag.minimumY: 0
            drag.maximumX: bar.width - handle.width
            drag.maximumY: bar.height - handle.height
            onPositionChanged: {
                if (!bar.scrollArea) return
                if (bar.vertical)
                    bar.scrollArea.contentY = handle.y / bar.height * bar.scrollArea.contentHeight
                else
                    bar.scrollArea.contentX = handle.x / bar.width * bar.scrollArea.contentWidth
            }
        }
    }
}
