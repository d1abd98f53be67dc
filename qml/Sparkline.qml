import QtQuick
import OrKiv

// A small line graph of the last minute of one figure. The horizontal scale
// is fixed at 60 points, so a young call's line grows to the right and then
// scrolls; the top of the scale is `maximum` unless a value in the window
// rises above it.
Canvas {
    id: root

    property var values: []
    property real minimum: 0
    property real maximum: 0
    property color lineColor: Theme.accent

    implicitHeight: 34
    renderStrategy: Canvas.Immediate

    onValuesChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        const v = values || []
        const n = v.length
        if (n < 2)
            return
        let top = maximum
        for (let i = 0; i < n; i++)
            top = Math.max(top, Number(v[i]))
        const bottom = minimum
        if (!(top > bottom))
            top = bottom + 1
        const sx = (width - 2) / 59
        const sy = (height - 4) / (top - bottom)
        ctx.lineWidth = 2
        ctx.strokeStyle = lineColor
        ctx.beginPath()
        for (let i = 0; i < n; i++) {
            const x = 1 + i * sx
            const y = height - 2 - (Number(v[i]) - bottom) * sy
            if (i === 0)
                ctx.moveTo(x, y)
            else
                ctx.lineTo(x, y)
        }
        ctx.stroke()
    }
}
