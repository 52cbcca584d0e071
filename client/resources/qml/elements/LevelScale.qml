import QtQuick 2.15
import "Palette.js" as Palette

// A level scale of ten segments: the step of a 0-100 level, lit from the left.
Row {
    id: levelScale
    property int level: 0
    // 0 below 5, then 10 for 5-14 and so on, 100 from 95.
    readonly property int step: level < 5 ? 0 : Math.min(100, Math.floor((level + 5) / 10) * 10)
    spacing: 2
    Repeater {
        model: 10
        Rectangle {
            objectName: "levelSegment" + index
            width: 10
            height: 16
            radius: 2
            color: (index + 1) * 10 <= levelScale.step ? "#3fae49" : Palette.buttonAlter
        }
    }
}
