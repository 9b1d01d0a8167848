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
    double Advance(uint32_t ch);
    double PairAdjust(uint32_t a, uint32_t b);

    QFont FFont;
    QFontMetrics FMetrics;
    QFontMetricsF FMetricsF;
    double EstimateAny(std::string_view text);

    float FAsciiAdvance[128];
    std::vector<float> FAsciiPair;
    std::vector<float> FAsciiStep;  // a character's advance and its pair with the one before
    std::unordered_map<uint32_t, double> FAdvance;
    std::unordered_map<uint64_t, double> FPair;
};

// The widest of a stream of texts in one font, keeping only the widest few by estimate, so a
// column of any length is fitted in one pass and little memory.
class TWidestTexts {
  public:
    explicit TWidestTexts(TTextWidths& widths) : FWidths(widths) {}

    void Add(std::string_view text);
    // Exact for the widest texts by estimate; the estimate for the others.
    int MaxWidth();

  private:
    struct TCandidate {
        float Estimate;
        std::string Text;
    };

    TTextWidths& FWidths;
    std::vector<TCandidate> FHeap;  // a min-heap by estimate of at most kShaped + 1 texts
};

}  // namespace kestrine
