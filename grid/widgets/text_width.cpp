/*
 * Measures text in one font in two ways: exactly, by laying out the whole string, and cheaply, by
 * adding up cached advances of characters and character pairs. To find the widest of many texts,
 * each is offered to a collector, and the final pass lays out those it kept, save that a full
 * collector's narrowest counts by its estimate alone. The caches fill on first use and hold for
 * the font given at construction.
 */
#include "grid/widgets/text_width.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrine {

namespace {

// Next code point of UTF-8 text; a malformed byte stands for itself.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    // The caller must ensure i is inside the text, as this first read is unchecked.
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) {
        return c;
    }
    int extra = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : (c >= 0xC0 ? 1 : 0));
    // The lead byte's payload shrinks as the sequence grows. E2 82 AC gives 2, then 130, then 8364
    // (U+20AC).
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k) {
        auto n = static_cast<unsigned char>(s[i]);
        if ((n & 0xC0) != 0x80) {
            // The byte is left unread, so it starts the next character.
            break;
        }
        cp = (cp << 6) | (n & 0x3F);
        ++i;
    }
    return cp;
}

QString CodePointText(uint32_t cp) {
    char32_t c = cp;
    return QString::fromUcs4(&c, 1);
}

}  // namespace

TTextWidths::TTextWidths(const QFont& font)
    : FFont(font),
      FMetrics(font),
      FMetricsF(font),
      FStep(kTable * kTable, std::numeric_limits<float>::quiet_NaN()) {
    // NaN marks an entry not yet measured; zero would not do, being a possible advance.
    std::fill(std::begin(FLatinAdvance), std::end(FLatinAdvance),
              std::numeric_limits<float>::quiet_NaN());
}

int TTextWidths::Width(std::string_view text) const {
    if (text.empty()) {
        return 0;
    }
    return FMetrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double TTextWidths::Advance(uint32_t ch) {
    if (ch < kTable) {
        float& a = FLatinAdvance[ch];
        if (std::isnan(a)) {
            a = static_cast<float>(FMetricsF.horizontalAdvance(CodePointText(ch)));
        }
        return a;
    }
    auto it = FAdvance.find(ch);
    if (it != FAdvance.end()) {
        return it->second;
    }
    double a = FMetricsF.horizontalAdvance(CodePointText(ch));
    FAdvance.emplace(ch, a);
    return a;
}

double TTextWidths::PairAdjust(uint32_t a, uint32_t b) {
    // The order of the pair matters, so a takes the high half of the key and b the low half.
    const uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
    auto it = FPair.find(key);
    if (it != FPair.end()) {
        return it->second;
    }
    // With advances 7 and 6 and a pair 12 wide, the adjustment is -1.
    const double p =
        FMetricsF.horizontalAdvance(CodePointText(a) + CodePointText(b)) - Advance(a) - Advance(b);
    FPair.emplace(key, p);
    return p;
}

float TTextWidths::Step(uint32_t a, uint32_t b) {
    // The OR is never less than either operand, so a result below kTable proves both indexes in
    // range.
    if ((a | b) >= kTable) {
        return static_cast<float>(Advance(b) + PairAdjust(a, b));
    }
    float& step = FStep[a * kTable + b];
    if (std::isnan(step)) {
        // Equals Advance(b) plus the pair's adjustment: 12 - 7 = 5 rather than 6.
        step = static_cast<float>(FMetricsF.horizontalAdvance(CodePointText(a) + CodePointText(b)) -
                                  Advance(a));
    }
    return step;
}

double TTextWidths::Estimate(std::string_view text) {
    // The first character's advance, then one step a character: its advance together with
    // the pair it makes with the one before. Most cell texts are ASCII and Latin-1, whose
    // steps are one table look-up each.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (n == 0) {
        return 0;
    }
    size_t i = 0;
    uint32_t previous = NextCodePoint(text, i);
    double w = Advance(previous);
    while (i < n) {
        const unsigned char b = s[i];
        uint32_t ch;
        if (b < 0x80) {
            ch = b;
            ++i;
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            // C2 and C3 lead U+0080 to U+00FF: C3 A9 gives 3 * 64 + 41 = 233.
            ch = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            i += 2;
        } else {
            ch = NextCodePoint(text, i);
        }
        if ((previous | ch) < kTable) {
            const float step = FStep[previous * kTable + ch];
            // An unmeasured pair goes through Step, which fills the entry for later texts.
            w += std::isnan(step) ? Step(previous, ch) : step;
        } else {
            w += Step(previous, ch);
        }
        previous = ch;
    }
    return w;
}

int TTextWidths::MaxWidth(std::span<const std::string_view> texts) {
    TWidestTexts widest(*this);
    for (std::string_view t : texts) {
        widest.Add(t);
    }
    return widest.MaxWidth();
}

int TWidestTexts::MaxWidth() {
    int best = 0;
    size_t shaped = FHeap.size();
    double rest = 0;
    if (FHeap.size() > kShapedTexts) {
        // The narrowest kept text is the widest of all the others by estimate; every text
        // not kept is narrower still.
        rest = FHeap.front().Estimate;
        // Zero makes the last loop do nothing, since the texts are laid out here; index 0 is
        // skipped because its estimate stands in.
        shaped = 0;
        for (size_t i = 1; i < FHeap.size(); ++i) {
            best = std::max(best, FWidths.Width(FHeap[i].Text));
        }
        best = std::max(best, static_cast<int>(std::lround(rest)));
    }
    // Reached with work only when few texts were kept: all are laid out, and none gives 0.
    for (size_t i = 0; i < shaped; ++i) {
        best = std::max(best, FWidths.Width(FHeap[i].Text));
    }
    return best;
}

}  // namespace kestrine
