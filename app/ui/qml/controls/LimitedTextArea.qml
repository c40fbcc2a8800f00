import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A multi-line input that holds at most `maxUnits` UTF-16 units: Qt 6.4's
// TextArea has no length limit, so a change that would go over it keeps of
// what was typed or pasted only what fits (never half a surrogate pair) and
// leaves the rest of the text as it was; at the limit a key changes nothing.
// `edited(text)` follows each change the user makes.
TextArea {
    id: root

    property int maxUnits: 500
    property bool settingText: false
    // The hint, wrapped over the lines the input has (the style's own
    // placeholder keeps one line and cuts a long hint off).
    property string hint
    property int hintLines: 1

    signal edited(string text)

    textFormat: TextEdit.PlainText

    // Puts `value` in without reporting it as the user's edit.
    function setText(value) {
        settingText = true
        text = value
        settingText = false
    }

    // The text as it stood after the last change that was kept.
    property string kept: ""

    // At most `units` units of `value`, never ending inside a pair.
    function head(value, units) {
        let end = Math.min(units, value.length)
        const last = value.charCodeAt(end - 1)
        if (end > 0 && last >= 0xD800 && last <= 0xDBFF)
            end -= 1
        return value.substring(0, end)
    }

    // `value` came from `before` by replacing a run before the cursor
    // (typing, a paste over a selection): that run's new text is cut to what
    // fits, and everything around it stays.
    function fitted(before, value, cursor) {
        const tail = value.length - cursor
        let start = 0
        const limit = Math.min(cursor, before.length - tail)
        while (start < limit && before.charCodeAt(start) === value.charCodeAt(start))
            ++start
        const room = maxUnits - start - tail
        const inserted = head(value.substring(start, cursor), Math.max(room, 0))
        return { text: value.substring(0, start) + inserted + value.substring(cursor), cursor: start + inserted.length }
    }

    wrapMode: TextEdit.Wrap

    Text {
        textFormat: Text.PlainText
        objectName: root.objectName + "Hint"
        x: root.leftPadding
        y: root.topPadding
        width: root.width - root.leftPadding - root.rightPadding
        visible: root.length === 0 && root.preeditText.length === 0
        text: root.hint
        color: root.placeholderTextColor
        font: root.font
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: root.hintLines
    }
    color: "#222222"
    placeholderTextColor: "#94A3B8"
    font: Theme.restyled(Theme.baseFont, Font.Normal, 13)

    onTextChanged: {
        if (text.length > maxUnits) {
            // Text put in whole, or a change of another shape: its first units.
            const whole = settingText || !kept.endsWith(text.substring(cursorPosition))
            const fit = whole ? { text: head(text, maxUnits), cursor: Math.min(cursorPosition, maxUnits) }
                              : fitted(kept, text, cursorPosition)
            text = fit.text
            cursorPosition = fit.cursor
            return
        }
        kept = text
        if (!settingText)
            edited(text)
    }
}
