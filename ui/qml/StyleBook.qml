import QtQuick

// The window's look for edits: they draw no box of their own; the dialog's rounded outlines
// frame them.
QtObject {
    readonly property color editText: "#000000"
    readonly property color editSelection: "#7F2A96FF"
    readonly property int editInset: 3
}
