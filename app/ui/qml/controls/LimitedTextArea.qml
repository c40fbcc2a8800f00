import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// A multi-line input that holds at most `maxUnits` UTF-16 units: Qt 6.4's
// TextArea has no length limit, so every change longer than that is cut,
// never inside a surrogate pair, and the cursor stays where it was (or at
// the new end). `edited(text)` follows each change the user makes.
TextArea {
    id: root

    property int maxUnits: 500
    property bool settingText: false
    // The hint, wrapped over the lines the input has (the style's own
    // placeholder keeps one line and cuts a long hint off).
    property string hint
    property int hintLines: 1

    signal edited(string text)

    // Puts `value` in without reporting it as the user's edit.
    function setText(value) {
        settingText = true
        text = value
        settingText = false
    }

    function cut(value) {
        let end = maxUnits
        const last = value.charCodeAt(end - 1)
        if (last >= 0xD800 && last <= 0xDBFF)
            end -= 1
        return value.substring(0, end)
    }

    wrapMode: TextEdit.Wrap

    Text {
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
            const cursor = cursorPosition
            text = cut(text)
            cursorPosition = Math.min(cursor, text.length)
            return
        }
        if (!settingText)
            edited(text)
    }
}
