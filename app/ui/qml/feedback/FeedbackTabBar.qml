pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui

// The feedback page's two tabs: the selected label green (#10B981,
// semibold) over a green indicator, the other grey (#94A3B8, regular).
TabBar {
    id: root

    property var labels: []

    height: 40
    background: Rectangle {
        color: "#FFFFFF"
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#E2E8F0"
        }
    }

    Repeater {
        model: root.labels
        TabButton {
            id: tab
            required property string modelData
            required property int index

            objectName: "feedbackTab" + index
            height: root.height
            background: Item {
                Rectangle {
                    objectName: "feedbackTabIndicator" + tab.index
                    visible: tab.checked
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: tab.contentItem.implicitWidth + 16
                    height: 2
                    radius: 1
                    color: "#10B981"
                }
            }
            contentItem: Text {
                objectName: "feedbackTabLabel" + tab.index
                text: tab.modelData
                color: tab.checked ? "#10B981" : "#94A3B8"
                font: Theme.restyled(Theme.baseFont, tab.checked ? Font.DemiBold : Font.Normal, 14)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
}
