import QtQuick
import QtQuick.Window

// A picture scaled by fit (default) or stretched to its box; rendered at the screen's pixel
// density so the vector pictures stay crisp.
Image {
    property bool stretch: false

    fillMode: stretch ? Image.Stretch : Image.PreserveAspectFit
    sourceSize.width: Math.max(1, Math.ceil(width * Screen.devicePixelRatio))
    sourceSize.height: Math.max(1, Math.ceil(height * Screen.devicePixelRatio))
    smooth: true
    asynchronous: false
}
