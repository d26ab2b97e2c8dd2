import QtQuick
import QtQuick.Templates as T

// A slider drawn by the window itself: a rounded groove filled in blue up to a square knob.
// Built on the templates, not on a style, so that no style module loads with the window.
T.Slider {
    id: control

    implicitWidth: 160
    implicitHeight: 20

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 5
        radius: 2
        border.color: "#A0A0A0"
        gradient: Gradient {
            GradientStop { position: 0; color: "#C8C8C8" }
            GradientStop { position: 1; color: "#E8E8E8" }
        }

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            border.color: "#1F6DA0"
            gradient: Gradient {
                GradientStop { position: 0; color: "#308CC6" }
                GradientStop { position: 1; color: "#59A3D1" }
            }
        }
    }

    handle: Rectangle {
        x: control.leftPadding + Math.round(control.visualPosition * (control.availableWidth - width))
        y: control.topPadding + Math.round((control.availableHeight - height) / 2)
        implicitWidth: 13
        implicitHeight: 13
        radius: 2
        border.color: control.visualFocus ? "#2A96FF" : "#A0A0A0"
        gradient: Gradient {
            GradientStop { position: 0; color: control.pressed ? "#E0E0E0" : "#FFFFFF" }
            GradientStop { position: 1; color: control.pressed ? "#C8C8C8" : "#E6E6E6" }
        }
    }
}
