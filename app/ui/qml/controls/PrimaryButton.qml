import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A filled button across its column: 44 px high, 12-px corners, white
// 16-px semibold text (`weight` for another), with `fitLabel` smaller when
// the label would not fit (on `fitLines` lines at most).
Button {
    id: control

    property color fill: Theme.primary
    property int weight: Font.DemiBold
    property bool fitLabel: false
    property int fitLines: 1
    // The label's size fitted alone, and a cap on it (0: none) for a row
    // whose buttons share one size.
    readonly property int labelFit: (contentItem as ButtonLabel)?.fittedSize ?? 0
    property int labelCap: 0

    width: parent ? parent.width : implicitWidth
    height: 44
    padding: 0

    background: Rectangle {
        radius: 12
        color: control.fill
        opacity: control.enabled ? 1 : 0.5
    }
    contentItem: ButtonLabel {
        text: control.text
        color: "#FFFFFF"
        baseFont: Theme.restyled(Theme.baseFont, control.weight, 16)
        fit: control.fitLabel
        lines: control.fitLines
        sizeCap: control.labelCap
    }
}
