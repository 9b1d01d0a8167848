/*
 * Converts between Qt colours and the stored 32-bit values, looking system colours up in the given
 * palette at the time of the call.
 */
#include "signon/widgets/color_value.h"

namespace kestrine {

TColor ColorValue(const QColor& color) {
    // Converting first makes the components valid for colours given in another model such as HSV.
    // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    QColor rgb = color.toRgb();
    return static_cast<TColor>(rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16));
}

QColor ResolveColor(TColor color, const QPalette& palette) {
    if (!IsSystemColor(color)) {
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
    switch (color) {
        case clWindowText:
            return palette.color(QPalette::Active, QPalette::Text);
        case clHighlight:
            return palette.color(QPalette::Active, QPalette::Highlight);
        case clHighlightText:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case clBtnFace:
            return palette.color(QPalette::Active, QPalette::Button);
        // Disabled text differs from clWindowText only by its palette group, so this case reads
        // Disabled instead of Active.
        case clGrayText:
            return palette.color(QPalette::Disabled, QPalette::Text);
        case clBtnText:
            return palette.color(QPalette::Active, QPalette::ButtonText);
        case clInfoText:
            return palette.color(QPalette::Active, QPalette::ToolTipText);
        case clInfoBk:
            return palette.color(QPalette::Active, QPalette::ToolTipBase);
        case clWindow:
        default:
            return palette.color(QPalette::Active, QPalette::Base);
    }
}

}  // namespace kestrine
