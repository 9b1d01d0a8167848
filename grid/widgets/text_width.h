#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrine {

// Widths of cell texts (UTF-8) in one font. Fitting a column of many rows measures only the
// texts that may be the widest: each text is first estimated from the advances of its
// characters and of its character pairs (which carries kerning), and only the widest
// estimates are shaped in full.
class TTextWidths {
  public:
    explicit TTextWidths(const QFont& font);

    const QFont& Font() const { return FFont; }
    int Width(std::string_view text) const;
    // The width of the widest text.
    int MaxWidth(std::span<const std::string_view> texts);
    double Estimate(std::string_view text);

  private:
    static constexpr uint32_t kTable = 256;  // code points whose steps are kept in FStep

    double Advance(uint32_t ch);
    double PairAdjust(uint32_t a, uint32_t b);
    // The advance of b after a, with the pair's kerning.
    float Step(uint32_t a, uint32_t b);

    QFont FFont;
    QFontMetrics FMetrics;
    QFontMetricsF FMetricsF;

    float FLatinAdvance[kTable];
    // Steps between two characters of Latin-1 (most cell texts), NaN until measured.
    std::vector<float> FStep;
    std::unordered_map<uint32_t, double> FAdvance;
    std::unordered_map<uint64_t, double> FPair;
};

// The widest of a stream of texts in one font, keeping only the widest few by estimate, so a
// column of any length is fitted in one pass and little memory.
class TWidestTexts {
  public:
    explicit TWidestTexts(TTextWidths& widths) : FWidths(widths), FSeen(kSeenSlots) {}

    void Add(std::string_view text);
    // Exact for the widest texts by estimate; the estimate for the others.
    int MaxWidth();

  private:
    struct TCandidate {
        float Estimate;
        std::string Text;
    };
    // A text seen lately and its estimate: a column holds the same few texts over and over
    // (a status, a vendor), and finding one again costs less than estimating it.
    static constexpr size_t kSeenSlots = 64;
    static constexpr size_t kSeenText = 48;
    static constexpr uint32_t kTrial = 1024;  // texts after which too few found stops the look
    static constexpr size_t kShapedTexts = 64;
    struct TSeen {
        uint64_t First = 0;  // the text's first and last eight bytes (all of it up to 16)
        uint64_t Last = 0;
        uint32_t Size = 0;  // 0: nothing kept
        float Estimate = 0;
        char Text[kSeenText];
    };
    float EstimateOf(std::string_view text);
    static void TextEnds(std::string_view text, uint64_t& first, uint64_t& last);

    TTextWidths& FWidths;
    std::vector<TCandidate> FHeap;  // a min-heap by estimate of at most kShaped + 1 texts
    std::vector<TSeen> FSeen;
    // Texts looked for and found among those seen: a column of texts that hardly repeat (order
    // numbers) stops looking.
    uint32_t FLookedFor = 0;
    uint32_t FFound = 0;
};

// Inline, as the widening calls them for every cell.

// A text's first and last eight bytes, which overlap below sixteen; below eight the text's
// bytes and zeros.
inline void TWidestTexts::TextEnds(std::string_view text, uint64_t& first, uint64_t& last) {
    const size_t n = text.size();
    first = 0;
    last = 0;
    if (n >= 8) {
        std::memcpy(&first, text.data(), 8);
        std::memcpy(&last, text.data() + n - 8, 8);
    } else if (n >= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, text.data(), 4);
        std::memcpy(&b, text.data() + n - 4, 4);
        first = a;
        last = b;
    } else {
        for (size_t i = 0; i < n; ++i) {
            first |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        }
    }
}

inline float TWidestTexts::EstimateOf(std::string_view text) {
    const size_t n = text.size();
    if (n == 0 || n > kSeenText || (FLookedFor >= kTrial && FFound < FLookedFor / 4)) {
        return static_cast<float>(FWidths.Estimate(text));
    }
    FLookedFor += FLookedFor < kTrial ? 1 : 0;
    uint64_t first;
    uint64_t last;
    TextEnds(text, first, last);
    const uint64_t hash = (first * 0x9E3779B97F4A7C15ull) ^ (last * 0xC2B2AE3D27D4EB4Full) ^ n;
    TSeen& seen = FSeen[(hash >> 32) % kSeenSlots];
    // Up to sixteen bytes the ends are the whole text; longer texts are compared in full.
    if (seen.Size == n && seen.First == first && seen.Last == last &&
        (n <= 16 || std::memcmp(seen.Text, text.data(), n) == 0)) {
        FFound += FLookedFor < kTrial ? 1 : 0;
        return seen.Estimate;
    }
    seen.First = first;
    seen.Last = last;
    seen.Size = static_cast<uint32_t>(n);
    seen.Estimate = static_cast<float>(FWidths.Estimate(text));
    std::memcpy(seen.Text, text.data(), n);
    return seen.Estimate;
}

inline void TWidestTexts::Add(std::string_view text) {
    auto narrower = [](const TCandidate& a, const TCandidate& b) {
        return a.Estimate > b.Estimate;
    };
    const float estimate = EstimateOf(text);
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

}  // namespace kestrine
