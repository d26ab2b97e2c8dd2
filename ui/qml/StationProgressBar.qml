import QtQuick
import QtQuick.Templates as T

// A progress bar drawn by the window itself: a white trough filled in blue. Built on the
// templates, not on a style, so that no style module loads with the window.
T.ProgressBar {
    id: control

    implicitWidth: 120
    implicitHeight: 10

    background: Rectangle {
        radius: 2
        color: "#FFFFFF"
        border.color: "#A0A0A0"
    }

    contentItem: Item {
        Rectangle {
            width: control.position * parent.width
            height: parent.height
            radius: 2
            border.color: "#22648E"
            gradient: Gradient {
                GradientStop { position: 0; color: "#59A3D1" }
                GradientStop { position: 1; color: "#308CC6" }
            }
        }
    }
}
