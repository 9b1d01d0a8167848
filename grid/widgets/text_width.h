#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <cstdint>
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
    struct TSeen {
        uint64_t First = 0;  // the text's first and last eight bytes (all of it up to 16)
        uint64_t Last = 0;
        uint32_t Size = 0;  // 0: nothing kept
        float Estimate = 0;
        char Text[kSeenText];
    };
    float EstimateOf(std::string_view text);

    TTextWidths& FWidths;
    std::vector<TCandidate> FHeap;  // a min-heap by estimate of at most kShaped + 1 texts
    std::vector<TSeen> FSeen;
    // Texts looked for and found among those seen: a column of texts that hardly repeat (order
    // numbers) stops looking.
    uint32_t FLookedFor = 0;
    uint32_t FFound = 0;
};

}  // namespace kestrine
