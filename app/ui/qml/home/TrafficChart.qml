import QtQuick

// The download chart: the points (each {x, y}, already placed in this box)
// stroked as a 2-px line with round caps and joins in a gradient from cyan
// at the left edge to green at the right, then the line closed along the
// bottom and the area filled from cyan at 15 % at the top to green at 0 %
// at the bottom. Nothing is drawn without points. Repaints when it is given
// new points or a new size.
Canvas {
    id: root

    property var points: []

    renderStrategy: Canvas.Cooperative

    onPointsChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const pts = root.points
        if (!pts || pts.length === 0)
            return
        ctx.beginPath()
        ctx.moveTo(pts[0].x, pts[0].y)
        for (let i = 1; i < pts.length; ++i)
            ctx.lineTo(pts[i].x, pts[i].y)
        const line = ctx.createLinearGradient(0, 0, width, 0)
        line.addColorStop(0, "#06B6D4")
        line.addColorStop(1, "#10B981")
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.strokeStyle = line
        ctx.stroke()

        ctx.lineTo(width, height)
        ctx.lineTo(0, height)
        ctx.closePath()
        const area = ctx.createLinearGradient(0, 0, 0, height)
        area.addColorStop(0, Qt.rgba(6 / 255, 182 / 255, 212 / 255, 0.15))
        area.addColorStop(1, Qt.rgba(16 / 255, 185 / 255, 129 / 255, 0))
        ctx.fillStyle = area
        ctx.fill()
    }
}
