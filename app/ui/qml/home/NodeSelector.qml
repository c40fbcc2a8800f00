import QtQuick
import Talpex.Ui

// The node selector, 42 px high with 12-px corners (square at the bottom
// while the dropdown hangs from it): pale blue, a shade darker while open,
// with a grey border that turns light red in the error state. Its face
// cross-fades over 300 ms when the state, the country or the name changes.
// A 12-px trailing glyph: retry (red) in the error state, none while
// loading (it fades out in 200 ms), else an arrow down, or up while open.
Item {
    id: root

    // A HomeScreenModel.SelectorState.
    property int mode: HomeScreenModel.SelectorState.Loading
    property string name
    property url flag
    property bool open: false

    signal tapped()

    height: 42

    readonly property color ground: open ? "#DCE7FB" : "#EEF4FE"
    readonly property color edge: mode === HomeScreenModel.SelectorState.Error ? "#EF9A9A" : "#D6E0EE"

    Rectangle {
        objectName: "selectorBox"
        anchors.fill: parent
        radius: 12
        color: root.ground
        border.width: 1
        border.color: root.edge
    }
    // Square bottom corners while the dropdown is open.
    Rectangle {
        visible: root.open
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 14
        color: root.edge
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            anchors.bottomMargin: 1
            color: root.ground
        }
    }

    // Two faces, so that a change fades the old one out and the new one in.
    property bool firstShown: true
    readonly property string faceKey: mode + "|" + flag + "|" + name
    onFaceKeyChanged: {
        const next = firstShown ? second : first
        next.mode = root.mode
        next.name = root.name
        next.flag = root.flag
        firstShown = !firstShown
    }

    SelectorFace {
        id: first
        objectName: root.firstShown ? "selectorFace" : "selectorFaceOld"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        mode: root.mode
        name: root.name
        flag: root.flag
        opacity: root.firstShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
    SelectorFace {
        id: second
        objectName: root.firstShown ? "selectorFaceOld" : "selectorFace"
        anchors.fill: first
        opacity: root.firstShown ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    IconGlyph {
        id: trailing
        objectName: "selectorTrailing"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 12
        text: root.mode === HomeScreenModel.SelectorState.Error ? "\uF450" : (root.open ? "\uF143" : "\uF140")
        color: root.mode === HomeScreenModel.SelectorState.Error ? "#F44336" : "#64748B"
        opacity: root.mode === HomeScreenModel.SelectorState.Loading ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    MouseArea {
        objectName: "selectorArea"
        anchors.fill: parent
        enabled: root.mode !== HomeScreenModel.SelectorState.Loading
        cursorShape: root.mode === HomeScreenModel.SelectorState.Loading ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
