#pragma once

#include <string>
#include <string_view>

#include "signon/widgets/color_value.h"

namespace kestrine {

// Where the sign-on windows keep their look, under the current user.
inline constexpr const char* kSignonKey = "Software\\Orvane\\Signon";

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// "B", "I", "U", "S" in that order.
std::string StyleLetters(TFontStyles styles);
// Each of the letters found anywhere in the text adds its style.
TFontStyles StylesFromLetters(std::string_view letters);

// The text area's font as the settings hold it.
struct TSignonFont {
    std::string Name;
    int Size = 0;  // points
    TFontStyles Styles = 0;
    TColor Color = clWindowText;

    bool operator==(const TSignonFont&) const = default;
};

// One set of look values of the sign-on windows. The texts are in their stored forms: position
// "0" or mode^top^left, size "0" or mode^width^height, font name^size, style letters.
class TSignonValues {
  public:
    int Height() const { return FHeight; }
    void SetHeight(int value) { FHeight = value; }
    int Width() const { return FWidth; }
    void SetWidth(int value) { FWidth = value; }
    int Top() const { return FTop; }
    void SetTop(int value) { FTop = value; }
    int Left() const { return FLeft; }
    void SetLeft(int value) { FLeft = value; }

    TColor TextColor() const { return FTextColor; }
    // Also the font's colour.
    void SetTextColor(TColor value);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value) { FBackColor = value; }

    const std::string& Position() const { return FPosition; }
    // Also top and left from pieces 2 and 3, unless the text is "0" or they are not numbers.
    void SetPosition(const std::string& value);
    const std::string& Size() const { return FSize; }
    // Also width and height from pieces 2 and 3, unless "0" or not numbers.
    void SetSize(const std::string& value);

    const std::string& IntroFont() const { return FIntroFont; }
    // Also the font's name (piece 1) and size (piece 2, a conversion error when not a number).
    void SetIntroFont(const std::string& value);
    const std::string& IntroFontStyles() const { return FIntroFontStyles; }
    // Also the font's style.
    void SetIntroFontStyles(const std::string& value);

    const TSignonFont& Font() const { return FFont; }
    // Also the font text (name^size) and the style letters.
    void SetFont(const TSignonFont& value);
    TFontStyles FontStyles() const { return FFontStyles; }
    void SetFontStyles(TFontStyles value) { FFontStyles = value; }

    void SetEqual(const TSignonValues& EqualToValue) { *this = EqualToValue; }

  private:
    int FHeight = 0;
    int FWidth = 0;
    TColor FTextColor = clWindowText;
    std::string FPosition = "0";
    std::string FSize = "0";
    std::string FIntroFont;
    std::string FIntroFontStyles;
    TColor FBackColor = clWindow;
    TSignonFont FFont;
    TFontStyles FFontStyles = 0;
    int FTop = 0;
    int FLeft = 0;
};

// Shared by both sign-on windows for the life of the process: the designed values of the window
// created last, and the values in use.
TSignonValues& DefaultSignonValues();
TSignonValues& CurrentSignonValues();
// The stored position and size texts as last read or written.
std::string& SignonPosText();
std::string& SignonSizText();

// Fills CurrentSignonValues from the defaults and the stored settings. A colour or font size
// that is not a number is a conversion error.
void ReadSignonRegistrySettings();

// The choices of the properties window, in stored forms.
struct TSignonChoices {
    TColor BackColor = clWindow;
    TColor TextColor = clWindowText;
    std::string FontText;
    std::string StyleLetters;
    std::string Position = "0";
    std::string Size = "0";
};

// Each choice that differs from the value in use becomes the value in use and is then stored,
// or its stored value removed when it equals the default. Unchanged choices touch nothing.
void StoreSignonChoices(const TSignonChoices& choices);

// Removes the six stored values and puts the defaults in use.
void ResetSignonSettings();

// Read once per window close: a "Remember" position or size (mode 2) is stored again with the
// window's place or size now.
void RememberSignonPlace(int top, int left, int width, int height);

}  // namespace kestrine
