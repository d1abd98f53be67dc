pragma Singleton
import QtQuick

// The interface's colours, bound to the tokens that AppTheme applies. Every
// component takes its colours from here and writes no colour literals.
QtObject {
    id: root

    readonly property var t: typeof AppTheme !== "undefined" && AppTheme ? AppTheme.tokens : ({})
    readonly property bool dark: typeof AppTheme !== "undefined" && AppTheme ? AppTheme.dark : false

    readonly property color bg: t.bg ?? ""
    readonly property color surface: t.surface ?? ""
    readonly property color surfaceHover: t.surfaceHover ?? ""
    readonly property color surfaceSunken: t.surfaceSunken ?? ""
    readonly property color text: t.text ?? ""
    readonly property color textSecondary: t.textSecondary ?? ""
    readonly property color textOnFill: t.textOnFill ?? ""
    readonly property color accent: t.accent ?? ""
    readonly property color accentFill: t.accentFill ?? ""
    readonly property color accentSoft: t.accentSoft ?? ""
    readonly property color accentSoftText: t.accentSoftText ?? ""
    readonly property color activeFill: t.activeFill ?? ""
    readonly property color rail: t.rail ?? ""
    readonly property color railHover: t.railHover ?? ""
    readonly property color railActive: t.railActive ?? ""
    readonly property color railText: t.railText ?? ""
    readonly property color railTextActive: t.railTextActive ?? ""
    readonly property color divider: t.divider ?? ""
    readonly property color success: t.success ?? ""
    readonly property color successFill: t.successFill ?? ""
    readonly property color danger: t.danger ?? ""
    readonly property color dangerFill: t.dangerFill ?? ""
    readonly property color warning: t.warning ?? ""
    readonly property color warningFill: t.warningFill ?? ""
    readonly property color textOnWarningFill: t.textOnWarningFill ?? ""
    readonly property color offline: t.offline ?? ""
    readonly property color keypadBg: t.keypadBg ?? ""
    readonly property color keypadBgHover: t.keypadBgHover ?? ""
    readonly property color keypadBgDown: t.keypadBgDown ?? ""
    readonly property color keypadText: t.keypadText ?? ""
    readonly property color keypadSubtext: t.keypadSubtext ?? ""
    readonly property color inputBg: t.inputBg ?? ""
    readonly property color inputText: t.inputText ?? ""
    readonly property color inputPlaceholder: t.inputPlaceholder ?? ""
    readonly property color inputBorder: t.inputBorder ?? ""
    readonly property color inputBorderFocus: t.inputBorderFocus ?? ""
    readonly property color buttonBg: t.buttonBg ?? ""
    readonly property color buttonText: t.buttonText ?? ""
    readonly property color selection: t.selection ?? ""
    readonly property color selectionText: t.selectionText ?? ""
    readonly property color overlayBg: t.overlayBg ?? ""
    readonly property color overlayText: t.overlayText ?? ""
    readonly property color overlayTextSecondary: t.overlayTextSecondary ?? ""
    readonly property color railSuccess: t.railSuccess ?? ""
    readonly property color railDanger: t.railDanger ?? ""
    readonly property color railWarning: t.railWarning ?? ""

    readonly property color transparent: "transparent"
    readonly property string logo: "qrc:/qt/qml/OrKiv/assets/" + (t._logo ?? "orvane-logo.svg")
    readonly property string icons: "qrc:/qt/qml/OrKiv/assets/icons/"
    readonly property string font: "Inter, Noto Sans, Cantarell, sans-serif"
    readonly property int radius: 10

    // Seconds as "m:ss", or "h:mm:ss" from one hour on.
    function duration(s) {
        s = Math.max(0, Math.floor(s))
        const h = Math.floor(s / 3600)
        const m = Math.floor((s % 3600) / 60)
        const r = s % 60
        const mm = h !== 0 && m < 10 ? "0" + m : String(m)
        const ss = r < 10 ? "0" + r : String(r)
        return (h !== 0 ? h + ":" : "") + mm + ":" + ss
    }
}
