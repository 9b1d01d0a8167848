#pragma once

#include <cstdint>
#include <string>

#include <QColor>
#include <QPalette>

namespace kestrine {

// A colour as the sign-on settings store it: one signed 32-bit value, written as its decimal
// text.
//
//   0 .. 0x00FFFFFF   an RGB colour: red + green * 256 + blue * 65536
//   0xFF0000nn        a system colour, negative as a signed value: the desktop palette's colour
//                     number nn, resolved when the colour is used, so it follows the desktop's
//                     theme. The numbers and their palette roles:
//                       5  window colour (background of text areas)   QPalette::Base
//                       8  window text colour                         QPalette::Text
//                      13  selection                                  QPalette::Highlight
//                      14  selected text                              QPalette::HighlightedText
//                      15  button face                                QPalette::Button
//                      17  disabled text                              QPalette::Text (disabled)
//                      18  button text                                QPalette::ButtonText
//                      23  tool-tip text                              QPalette::ToolTipText
//                      24  tool-tip background                        QPalette::ToolTipBase
//                     other numbers resolve to the window colour.
//
// The mapping is reversible: ColorValue of an RGB colour gives the value that ResolveColor turns
// back into the same colour, and system values are kept as values, never replaced by what they
// resolve to.
using TColor = std::int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;      // -16777211
inline constexpr TColor clWindowText = clSystemColor | 8;  // -16777208
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;  // -16777201
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

inline constexpr bool IsSystemColor(TColor color) {
    return color < 0;
}

// The RGB value of a colour (alpha is dropped).
TColor ColorValue(const QColor& color);
// The colour a value stands for, system colours taken from palette.
QColor ResolveColor(TColor color, const QPalette& palette);

}  // namespace kestrine
