import QtQuick
import QtQuick.Controls.Basic

// A view's vertical scroll bar, drawn for as long as the view holds more
// than it shows: the sign that it scrolls, as a bar that shows only while
// moved is not.
ScrollBar {
    policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
}
