import QtQuick
import Talpex.Ui

// The power toggle: a 148 x 56 pill with a white 44-px knob. On (connected
// or connecting, not blocked): a cyan-to-green track with a soft cyan
// shadow and the knob on the right, a green spinner while connecting, else
// a green power glyph. Off: pale rose with a rose border, a light red
// glyph. Blocked: pale grey with a grey border, a grey glyph and the
// not-allowed pointer. Looks change over 300 ms; a tap anywhere on the pill
// is `tapped`, in every state.
Item {
    id: root

    property bool on: false
    property bool blocked: false
    property bool connecting: false

    readonly property color leftColor: on ? "#22D3EE" : (blocked ? "#F1F5F9" : "#FFE4E6")
    readonly property color rightColor: on ? "#34D399" : (blocked ? "#F1F5F9" : "#FFE4E6")
    readonly property color glyphColor: on ? "#10B981" : (blocked ? "#94A3B8" : "#FCA5A5")

    signal tapped()

    width: 148
    height: 56

    CardShadow {
        anchors.fill: track
        anchors.margins: -blur
        anchors.topMargin: 4 - blur
        anchors.bottomMargin: -4 - blur
        radius: 28
        blur: 12
        color: Qt.rgba(0.13, 0.83, 0.93, 0.35)
        opacity: root.on ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    Rectangle {
        id: track
        objectName: "toggleTrack"
        anchors.fill: parent
        radius: 28
        border.width: 1
        border.color: root.on ? "transparent" : (root.blocked ? "#CBD5E1" : "#FECACA")
        Behavior on border.color { ColorAnimation { duration: 300 } }
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: root.leftColor
                Behavior on color { ColorAnimation { duration: 300 } }
            }
            GradientStop {
                position: 1
                color: root.rightColor
                Behavior on color { ColorAnimation { duration: 300 } }
            }
        }
    }

    Item {
        id: knob
        objectName: "toggleKnob"
        width: 44
        height: 44
        y: (root.height - height) / 2
        x: root.on ? root.width - width - 6 : 6
        Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

        CardShadow {
            anchors.fill: face
            anchors.margins: -blur
            anchors.topMargin: 1 - blur
            anchors.bottomMargin: -1 - blur
            radius: 22
            blur: 4
            color: Qt.rgba(0, 0, 0, 0.12)
        }
        Rectangle {
            id: face
            anchors.fill: parent
            radius: 22
            color: "#FFFFFF"
            // A pale grey rim while not on.
            border.width: root.on ? 0 : 1
            border.color: "#E2E8F0"
        }
        IconGlyph {
            objectName: "togglePower"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -1
            size: 20
            text: "\uF425"
            visible: !(root.on && root.connecting)
            color: root.glyphColor
            Behavior on color { ColorAnimation { duration: 300 } }
        }
        Spinner {
            objectName: "toggleSpinner"
            anchors.centerIn: parent
            width: 20
            height: 20
            color: "#10B981"
            visible: root.on && root.connecting
        }
    }

    MouseArea {
        objectName: "toggleArea"
        anchors.fill: parent
        cursorShape: root.blocked ? Qt.ForbiddenCursor : Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
