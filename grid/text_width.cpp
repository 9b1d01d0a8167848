/*
 * Measures texts in one font, either by having Qt shape the whole string or by summing cached
 * advances of single code points and corrections for neighbouring pairs. Finding the widest of
 * many texts uses both: the cheap estimate picks the candidates and shaping settles their widths.
 * The caches belong to one object and fill as characters first turn up.
 */
#include "grid/text_width.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrine {

namespace {

constexpr size_t kShapedTexts = 64;
// Marks a cache slot not yet measured. NaN is unequal even to itself, so the slots must be tested
// with std::isnan; a measured zero still counts as known.
const double kUnknown = std::numeric_limits<double>::quiet_NaN();

// Next code point of UTF-8 text; a malformed byte stands for itself.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) {
        return c;
    }
    // The lead byte gives the number of continuation bytes and the mask for its own bits. For E2
    // 82 AC, extra is 2 and the mask 0x0F, so cp goes 0x2, 0x82, 0x20AC.
    int extra = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : (c >= 0xC0 ? 1 : 0));
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k) {
        auto n = static_cast<unsigned char>(s[i]);
        // A byte that does not continue the sequence stays unread, so the next call starts with
        // it.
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
    : font_(font),
      metrics_(font),
      metricsF_(font),
      asciiAdvance_(128, kUnknown),
      asciiPair_(128 * 128, kUnknown) {}

int TTextWidths::Width(std::string_view text) const {
    if (text.empty()) {
        return 0;
    }
    return metrics_.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double TTextWidths::Advance(uint32_t ch) {
    if (ch < 128) {
        double& a = asciiAdvance_[ch];
        if (std::isnan(a)) {
            a = metricsF_.horizontalAdvance(QChar(static_cast<char16_t>(ch)));
        }
        return a;
    }
    auto it = advance_.find(ch);
    if (it != advance_.end()) {
        return it->second;
    }
    double a = metricsF_.horizontalAdvance(CodePointText(ch));
    advance_.emplace(ch, a);
    return a;
}

// The pair measured together less its two single advances, which captures kerning; it is negative
// when the font draws the two closer.
double TTextWidths::PairAdjust(uint32_t a, uint32_t b) {
    auto measure = [&]() {
        return metricsF_.horizontalAdvance(CodePointText(a) + CodePointText(b)) - Advance(a) -
               Advance(b);
    };
    if (a < 128 && b < 128) {
        double& p = asciiPair_[a * 128 + b];
        if (std::isnan(p)) {
            p = measure();
        }
        return p;
    }
    // The order of the pair matters, so a fills the high 32 bits and b the low ones.
    uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
    auto it = pair_.find(key);
    if (it != pair_.end()) {
        return it->second;
    }
    double p = measure();
    pair_.emplace(key, p);
    return p;
}

double TTextWidths::Estimate(std::string_view text) {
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
    if (texts.size() <= kShapedTexts) {
        int best = 0;
        for (auto t : texts) {
            best = std::max(best, Width(t));
        }
        return best;
    }
    std::vector<std::pair<double, uint32_t>> estimates;
    estimates.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        estimates.emplace_back(Estimate(texts[i]), static_cast<uint32_t>(i));
    }
    auto byWidth = [](const auto& x, const auto& y) { return x.first > y.first; };
    // Puts the 64 largest estimates in front, unordered, and the 65th largest at index 64, which
    // the early return above guarantees to exist.
    std::nth_element(estimates.begin(), estimates.begin() + kShapedTexts, estimates.end(), byWidth);
    int best = 0;
    for (size_t i = 0; i < kShapedTexts; ++i) {
        best = std::max(best, Width(texts[estimates[i].second]));
    }
    // The rest are narrower by estimate than every shaped one; their estimates stand.
    double rest = estimates[kShapedTexts].first;
    return std::max(best, static_cast<int>(std::lround(rest)));
}

}  // namespace kestrine
