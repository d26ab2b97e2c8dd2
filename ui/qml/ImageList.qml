import QtQuick

// The buttons' pictures by index: play, play blue, pause, pause blue, stop, stop blue (41 x 41).
QtObject {
    readonly property var sources: ["qrc:/assets/icon_0_play.svg",
        "qrc:/assets/icon_1_play_blue.svg", "qrc:/assets/icon_2_pause.svg",
        "qrc:/assets/icon_3_pause_blue.svg", "qrc:/assets/icon_4_stop.svg",
        "qrc:/assets/icon_5_stop_blue.svg"]
    // The picture at index, or the one stored with the control for -1 (or any other index).
    function source(index, stored) {
        return index >= 0 && index < sources.length ? sources[index] : stored
    }
}
