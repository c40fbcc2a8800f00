import QtQuick
import Talpex.Ui

// A page that is not built yet: the frame and its header (back closes it).
ScreenShell {
    id: root

    property var pageArgs: ({})
    property string titleKey

    objectName: "placeholderPage"

    PlatformHeader {
        objectName: "placeholderHeader"
        title: Texts.text(root.titleKey)
    }
}
