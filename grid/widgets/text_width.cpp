#include "grid/widgets/text_width.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrine {

namespace {

constexpr size_t kShapedTexts = 64;

// Next code point of UTF-8 text; a malformed byte stands for itself.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) {
        return c;
    }
    int extra = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : (c >= 0xC0 ? 1 : 0));
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k) {
        auto n = static_cast<unsigned char>(s[i]);
        if ((n & 0xC0) != 0x80) {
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
      FAsciiPair(128 * 128, std::numeric_limits<float>::quiet_NaN()),
      FAsciiStep(128 * 128, std::numeric_limits<float>::quiet_NaN()) {
    for (int c = 0; c < 128; ++c) {
        FAsciiAdvance[c] =
            static_cast<float>(FMetricsF.horizontalAdvance(QChar(static_cast<char16_t>(c))));
    }
}

int TTextWidths::Width(std::string_view text) const {
    if (text.empty()) {
        return 0;
    }
    return FMetrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double TTextWidths::Advance(uint32_t ch) {
    if (ch < 128) {
        return FAsciiAdvance[ch];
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
    auto measure = [&]() {
        return FMetricsF.horizontalAdvance(CodePointText(a) + CodePointText(b)) - Advance(a) -
               Advance(b);
    };
    if (a < 128 && b < 128) {
        float& p = FAsciiPair[a * 128 + b];
        if (std::isnan(p)) {
            p = static_cast<float>(measure());
        }
        return p;
    }
    uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
    auto it = FPair.find(key);
    if (it != FPair.end()) {
        return it->second;
    }
    double p = measure();
    FPair.emplace(key, p);
    return p;
}

double TTextWidths::Estimate(std::string_view text) {
    // Most cell texts are ASCII: one table lookup a character, its advance together with the
    // pair it makes with the character before.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (n == 0) {
        return 0;
    }
    if (s[0] >= 128) {
        return EstimateAny(text);
    }
    float w = FAsciiAdvance[s[0]];
    for (size_t i = 1; i < n; ++i) {
        const unsigned c = s[i];
        if (c >= 128) {
            return EstimateAny(text);
        }
        float& step = FAsciiStep[s[i - 1] * 128 + c];
        if (std::isnan(step)) {
            step = static_cast<float>(FAsciiAdvance[c] + PairAdjust(s[i - 1], c));
        }
        w += step;
    }
    return w;
}

double TTextWidths::EstimateAny(std::string_view text) {
    double w = 0;
    size_t i = 0;
    uint32_t previous = 0;
    bool first = true;
    while (i < text.size()) {
        uint32_t cp = NextCodePoint(text, i);
        w += Advance(cp);
        if (!first) {
            w += PairAdjust(previous, cp);
        }
        previous = cp;
        first = false;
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

void TWidestTexts::Add(std::string_view text) {
    auto narrower = [](const TCandidate& a, const TCandidate& b) {
        return a.Estimate > b.Estimate;
    };
    float estimate = static_cast<float>(FWidths.Estimate(text));
    if (FHeap.size() <= kShapedTexts) {
        FHeap.push_back({estimate, std::string(text)});
        std::push_heap(FHeap.begin(), FHeap.end(), narrower);
        return;
    }
    if (estimate <= FHeap.front().Estimate) {
        return;
    }
    std::pop_heap(FHeap.begin(), FHeap.end(), narrower);
    FHeap.back().Estimate = estimate;
    FHeap.back().Text.assign(text);
    std::push_heap(FHeap.begin(), FHeap.end(), narrower);
}

int TWidestTexts::MaxWidth() {
    int best = 0;
    size_t shaped = FHeap.size();
    double rest = 0;
    if (FHeap.size() > kShapedTexts) {
        // The narrowest kept text is the widest of all the others by estimate; every text
        // not kept is narrower still.
        rest = FHeap.front().Estimate;
        shaped = 0;
        for (size_t i = 1; i < FHeap.size(); ++i) {
            best = std::max(best, FWidths.Width(FHeap[i].Text));
        }
        best = std::max(best, static_cast<int>(std::lround(rest)));
    }
    for (size_t i = 0; i < shaped; ++i) {
        best = std::max(best, FWidths.Width(FHeap[i].Text));
    }
    return best;
}

}  // namespace kestrine
