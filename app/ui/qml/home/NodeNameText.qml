import QtQuick
import Talpex.Ui

// A node's name on one line. A name too long for its room is drawn smaller
// first (down to `minimumPixelSize`), then cut with an ellipsis where the
// cut keeps what tells two nodes apart: the country before " - " gives way
// first (the flag beside it says it), then the city; the number at the end
// always stays ("Deutschland - Frankfurt 1" may read "Deut… - Frankfurt 1",
// a longer one "Emir… - Ciudad Ho Chi… 12").
Text {
    id: root

    // The node's whole name, as the engine worded it.
    property string name
    // What a cut form stands for, for the checks of the pictures.
    readonly property string wholeText: name
    property bool cutWithEllipsis: true

    // The white space and digits that end the name ("" when it ends in no
    // number): what tells nodes of one city apart.
    function trailingNumber(s) {
        let digits = s.length
        while (digits > 0 && s[digits - 1] >= "0" && s[digits - 1] <= "9")
            --digits
        let space = digits
        while (space > 0 && s[space - 1].trim() === "")
            --space
        return digits < s.length && space < digits && space > 0 ? s.substring(space) : ""
    }
    // The text cut at its end to `room`, the ellipsis put right after the
    // last letter kept.
    function cut(s, room) {
        const shorter = small.elidedText(s, Qt.ElideRight, room)
        if (shorter === s || !shorter.endsWith("\u2026"))
            return shorter
        let end = shorter.length - 1
        while (end > 0 && shorter[end - 1].trim() === "")
            --end
        return shorter.substring(0, end) + "\u2026"
    }
    // The name as it fits `room` at the smallest size.
    function fitted(room) {
        if (room <= 0 || small.advanceWidth(name) <= room)
            return name
        const number = trailingNumber(name)
        const separator = name.indexOf(" - ")
        if (separator > 0) {
            const country = name.substring(0, separator)
            const rest = name.substring(separator)
            const shorter = cut(country, room - small.advanceWidth(rest))
            if (shorter.length > 1)
                return shorter + rest
            // The city too long for a cut country beside it: the country
            // keeps a third of the room at most, the city what is left
            // beside the number.
            const lead = small.advanceWidth(country) <= room / 3 ? country : cut(country, room / 3)
            const city = rest.substring(3, rest.length - number.length)
            return lead + " - " + cut(city, room - small.advanceWidth(lead + " - " + number)) + number
        }
        if (number === "")
            return name
        const head = name.substring(0, name.length - number.length)
        return cut(head, room - small.advanceWidth(number)) + number
    }

    textFormat: Text.PlainText
    maximumLineCount: 1
    elide: Text.ElideRight
    fontSizeMode: Text.HorizontalFit
    // A little short of the width: what the metrics measure and what the
    // text lays out may differ by a fraction of a pixel.
    text: fitted(width - 2)

    FontMetrics {
        id: small
        font: Theme.restyled(root.font, root.font.weight, root.minimumPixelSize)
    }
}
