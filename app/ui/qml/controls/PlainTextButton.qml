import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A text-only button across its column: 44 px high, #64748B 16-px medium
// text, with `fitLabel` smaller when the label would not fit (on
// `fitLines` lines at most).
Button {
    id: control

    property bool fitLabel: false
    property int fitLines: 1
    // The label's size fitted alone, and a cap on it (0: none) for a row
    // whose buttons share one size.
    readonly property int labelFit: (contentItem as ButtonLabel)?.fittedSize ?? 0
    property int labelCap: 0

    width: parent ? parent.width : implicitWidth
    height: 44
    padding: 0
    flat: true

    background: Item {}
    contentItem: ButtonLabel {
        text: control.text
        color: "#64748B"
        baseFont: Theme.restyled(Theme.baseFont, Font.Medium, 16)
        fit: control.fitLabel
        lines: control.fitLines
        sizeCap: control.labelCap
    }
}
