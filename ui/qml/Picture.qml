import QtQuick
import QtQuick.Window
import Zelvorna

// A picture scaled by fit (default) or stretched to its box; rendered at the screen's pixel
// density so the vector pictures stay crisp. Set picture, not source: the file is read once the
// window is sized for its first frame, not at each layout pass before it.
Image {
    property url picture
    property bool stretch: false

    // Our own vector pictures come through the asset provider: rendered at the size shown, and
    // those of the first frame kept for the next start.
    readonly property url address: String(picture).replace(
        /^qrc:\/assets\//, stretch ? "image://asset/stretch/" : "image://asset/")

    source: F_Principal.windowSized ? address : ""
    fillMode: stretch ? Image.Stretch : Image.PreserveAspectFit
    sourceSize.width: Math.max(1, Math.ceil(width * Screen.devicePixelRatio))
    sourceSize.height: Math.max(1, Math.ceil(height * Screen.devicePixelRatio))
    smooth: true
    asynchronous: false
}
