import QtQuick
import QtQuick.Window

// The frameless window's drag area: pressing and dragging moves the window
// (through the window manager when it can, else by moving it here, once the
// pointer has moved the drag distance). A double click only ever restores:
// a maximised frameless window would cover the screen with its transparent
// margin and swallow the desktop's clicks.
MouseArea {
    id: area

    property point pressedAt
    property bool moving: false
    property bool movedBySystem: false

    onPressed: (mouse) => {
        pressedAt = Qt.point(mouse.x, mouse.y)
        moving = false
        movedBySystem = false
    }
    onPositionChanged: (mouse) => {
        const win = area.Window.window
        if (!win || movedBySystem)
            return
        const dx = mouse.x - pressedAt.x
        const dy = mouse.y - pressedAt.y
        if (!moving) {
            if (Math.abs(dx) < Qt.styleHints.startDragDistance && Math.abs(dy) < Qt.styleHints.startDragDistance)
                return
            moving = true
            if (win.startSystemMove()) {
                movedBySystem = true
                return
            }
        }
        win.x += dx
        win.y += dy
    }
    onDoubleClicked: {
        const win = area.Window.window
        if (win && win.visibility === Window.Maximized)
            win.showNormal()
    }
}
