import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Talpex.Ui

// The header bar of the secondary screens: 48 px across the card, #E8F0FE
// with a 1-px #CBD5E1 bottom border, its top corners rounded to the card's
// 24-px shape. The bar is the window's drag area (the window has no title
// bar). A back button closes the page, the title sits in the middle, and a
// 40-px space balances the button.
Item {
    id: root

    property string title

    width: parent ? parent.width : 270
    height: 48

    // Pops the page this header belongs to, without a transition.
    function back() {
        for (let item = root.parent; item; item = item.parent) {
            const view = item.StackView.view
            if (view) {
                view.pop(undefined, StackView.Immediate)
                return
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 24
        color: "#E8F0FE"
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: parent.height / 2
        color: "#E8F0FE"
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: "#CBD5E1"
    }

    WindowDragArea {
        objectName: "headerDragArea"
        anchors.fill: parent
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 0

        IconButton {
            objectName: "backButton"
            glyph: "\uF04D"
            ToolTip.visible: hovered
            ToolTip.text: Texts.text("back")
            onClicked: root.back()
        }

        Text {
            objectName: "headerTitle"
            Layout.fillWidth: true
            text: root.title
            font: Theme.restyled(Theme.baseFont, Font.DemiBold, 15)
            color: "#222222"
            horizontalAlignment: Text.AlignHCenter
            // A long title (French, German) shrinks to 12 px before it is cut.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideRight
        }

        Item {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
        }
    }
}
