#include "signon/widgets/signon_values.h"

#include "broker/carrowin.h"
#include "broker/errors.h"
#include "broker/pieces.h"
#include "broker/process_state.h"
#include "broker/registry.h"

namespace kestrine {

namespace {

constexpr RegistryRoot kRoot = RegistryRoot::CurrentUser;

// A missing value and a stored empty one both come back as empty text, which the callers take as
// nothing stored.
std::string Read(const char* name) {
    return ReadRegistryStringDefault(kRoot, kSignonKey, name, "");
}

template <typename T>
void Store(const char* name, const T& chosen, const T& defaultValue, const std::string& text) {
    // A choice equal to the default leaves no stored value behind, so the next read finds empty
    // text and keeps its starting value.
    if (chosen == defaultValue) {
        DeleteRegistryValue(kRoot, kSignonKey, name);
    } else {
        WriteRegistryString(kRoot, kSignonKey, name, text);
    }
}

}  // namespace

std::string StyleLetters(TFontStyles styles) {
    // The order of the tests fixes the order of the letters, so equal styles give equal texts:
    // fsBold | fsUnderline, which is 5, becomes "BU".
    std::string letters;
    if (styles & fsBold)
        letters += 'B';
    if (styles & fsItalic)
        letters += 'I';
    if (styles & fsUnderline)
        letters += 'U';
    if (styles & fsStrikeOut)
        letters += 'S';
    return letters;
}

TFontStyles StylesFromLetters(std::string_view letters) {
    TFontStyles styles = 0;
    if (letters.find('B') != std::string_view::npos)
        styles |= fsBold;
    if (letters.find('I') != std::string_view::npos)
        styles |= fsItalic;
    if (letters.find('U') != std::string_view::npos)
        styles |= fsUnderline;
    if (letters.find('S') != std::string_view::npos)
        styles |= fsStrikeOut;
    return styles;
}

void TSignonValues::SetTextColor(TColor value) {
    FTextColor = value;
    FFont.Color = value;
}

void TSignonValues::SetPosition(const std::string& value) {
    FPosition = value;
    int top = 0;
    int left = 0;
    // Both numbers must convert before either is taken: "2^120^80" gives top 120 and left 80, but
    // "2^120^no" is kept as text and leaves the former place alone.
    if (value != "0" && TryStrToInt(GetPiece(value, "^", 2), top) &&
        TryStrToInt(GetPiece(value, "^", 3), left)) {
        FTop = top;
        FLeft = left;
    }
}

void TSignonValues::SetSize(const std::string& value) {
    FSize = value;
    int width = 0;
    int height = 0;
    // Width comes before height here, whereas a position has top before left: "2^712^509" is 712
    // wide and 509 high.
    if (value != "0" && TryStrToInt(GetPiece(value, "^", 2), width) &&
        TryStrToInt(GetPiece(value, "^", 3), height)) {
        FWidth = width;
        FHeight = height;
    }
}

void TSignonValues::SetIntroFont(const std::string& value) {
    // Converted before anything is assigned, so a conversion error leaves the former font and its
    // text whole.
    int size = StrToInt(GetPiece(value, "^", 2));
    FIntroFont = value;
    FFont.Name = GetPiece(value, "^", 1);
    FFont.Size = size;
}

void TSignonValues::SetIntroFontStyles(const std::string& value) {
    // The text is kept as given, not put in order: "UB" yields the same styles as "BU" but
    // compares as a different text.
    FIntroFontStyles = value;
    FFont.Styles = StylesFromLetters(value);
    FFontStyles = FFont.Styles;
}

void TSignonValues::SetFont(const TSignonFont& value) {
    FFont = value;
    FIntroFont = value.Name + "^" + std::to_string(value.Size);
    FIntroFontStyles = StyleLetters(value.Styles);
    FFontStyles = value.Styles;
}

TSignonValues& DefaultSignonValues() {
    static TProcessWide<TSignonValues> values;
    return *values;
}

TSignonValues& CurrentSignonValues() {
    static TProcessWide<TSignonValues> values;
    return *values;
}

std::string& SignonPosText() {
    static TProcessWide<std::string> text("0");
    return *text;
}

std::string& SignonSizText() {
    static TProcessWide<std::string> text("0");
    return *text;
}

void ReadSignonRegistrySettings() {
    TSignonValues& current = CurrentSignonValues();
    current.SetEqual(DefaultSignonValues());
    // "0" replaces only the texts; top, left, width and height keep the defaults just copied, and
    // serve until a stored value brings its own numbers.
    current.SetPosition("0");
    current.SetSize("0");
    current.SetBackColor(clWindow);
    current.SetTextColor(clWindowText);

    SignonPosText() = Read("SignonPos");
    if (!SignonPosText().empty()) {
        current.SetPosition(SignonPosText());
    }
    SignonSizText() = Read("SignonSiz");
    if (!SignonSizText().empty()) {
        current.SetSize(SignonSizText());
    }
    if (std::string text = Read("IntroBackClr"); !text.empty()) {
        current.SetBackColor(StrToInt(text));
    }
    if (std::string text = Read("IntroTextFont"); !text.empty()) {
        current.SetIntroFont(text);
    }
    if (std::string text = Read("IntroTextClr"); !text.empty()) {
        current.SetTextColor(StrToInt(text));
    }
    if (std::string text = Read("IntroTextStyle"); !text.empty()) {
        current.SetIntroFontStyles(text);
    }
}

void StoreSignonChoices(const TSignonChoices& choices) {
    TSignonValues& current = CurrentSignonValues();
    const TSignonValues& defaults = DefaultSignonValues();
    if (choices.BackColor != current.BackColor()) {
        current.SetBackColor(choices.BackColor);
        Store("IntroBackClr", choices.BackColor, defaults.BackColor(),
              std::to_string(choices.BackColor));
    }
    if (choices.TextColor != current.TextColor()) {
        current.SetTextColor(choices.TextColor);
        Store("IntroTextClr", choices.TextColor, defaults.TextColor(),
              std::to_string(choices.TextColor));
    }
    // The value in use is set first, so a font text whose size is not a number fails in
    // SetIntroFont before anything is written for it. Choices handled above are stored by then.
    if (choices.FontText != current.IntroFont()) {
        current.SetIntroFont(choices.FontText);
        Store("IntroTextFont", choices.FontText, defaults.IntroFont(), choices.FontText);
    }
    if (choices.StyleLetters != current.IntroFontStyles()) {
        current.SetIntroFontStyles(choices.StyleLetters);
        Store("IntroTextStyle", choices.StyleLetters, defaults.IntroFontStyles(),
              choices.StyleLetters);
    }
    if (choices.Position != current.Position()) {
        current.SetPosition(choices.Position);
        Store("SignonPos", choices.Position, defaults.Position(), choices.Position);
    }
    if (choices.Size != current.Size()) {
        current.SetSize(choices.Size);
        Store("SignonSiz", choices.Size, defaults.Size(), choices.Size);
    }
}

void ResetSignonSettings() {
    for (const char* name : {"IntroBackClr", "IntroTextClr", "IntroTextFont", "IntroTextStyle",
                             "SignonPos", "SignonSiz"}) {
        DeleteRegistryValue(kRoot, kSignonKey, name);
    }
    // The first piece of "0" is not "2", so closing a window after a reset does not store its
    // place again.
    SignonPosText() = "0";
    SignonSizText() = "0";
    CurrentSignonValues().SetEqual(DefaultSignonValues());
}

void RememberSignonPlace(int top, int left, int width, int height) {
    // Size and position are judged separately. With a size text of "2^600^400" and a window now
    // 712 by 509, "2^712^509" is stored; a text of any other mode, or an empty one, is left as it
    // is.
    if (GetPiece(SignonSizText(), "^", 1) == "2") {
        SignonSizText() = "2^" + std::to_string(width) + "^" + std::to_string(height);
        WriteRegistryString(kRoot, kSignonKey, "SignonSiz", SignonSizText());
    }
    if (GetPiece(SignonPosText(), "^", 1) == "2") {
        SignonPosText() = "2^" + std::to_string(top) + "^" + std::to_string(left);
        WriteRegistryString(kRoot, kSignonKey, "SignonPos", SignonPosText());
    }
}

}  // namespace kestrine
