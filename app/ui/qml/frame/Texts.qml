pragma Singleton
import QtQml
import Talpex.Ui

// The texts of the locale in effect. Every call reads TextSource.revision,
// so a binding that shows a text is re-evaluated when the locale changes.
QtObject {
    // The standard OK-button label of the language.
    readonly property string okLabel: TextSource.okLabel

    function text(key) {
        return TextSource.revision >= 0 ? TextSource.text(key) : ""
    }

    function formatNamed(key, args) {
        return TextSource.revision >= 0 ? TextSource.formatNamed(key, args) : ""
    }

    // A text of an engine snapshot: a key with its parameters, or words as
    // they stand.
    function resolve(uiText) {
        return TextSource.revision >= 0 ? TextSource.resolve(uiText) : ""
    }
}
