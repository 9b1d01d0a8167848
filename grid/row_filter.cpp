#include "grid/row_filter.h"

#include <algorithm>
#include <cstring>

#include "platform/find_bytes.h"

namespace kestrine {

namespace {

constexpr char kCellEnd = '\x1f';

// The plain letters of U+00C0 .. U+00FF; "" where the character stays (× and ÷).
constexpr const char* kLatin1Plain[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// The plain letters of the other letters Windows-1252 holds, or null.
const char* PlainOf(char32_t c) {
    if (c >= 0xC0 && c <= 0xFF) {
        const char* plain = kLatin1Plain[c - 0xC0];
        return *plain != '\0' ? plain : nullptr;
    }
    switch (c) {
        case 0x152:
        case 0x153:
            return "oe";
        case 0x160:
        case 0x161:
            return "s";
        case 0x178:
            return "y";
        case 0x17D:
        case 0x17E:
            return "z";
        default:
            return nullptr;
    }
}

void AppendFolded(std::string_view text, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A'))
                                               : static_cast<char>(b));
            ++i;
            continue;
        }
        // Two-byte sequences hold every accented letter of the code page; anything else
        // (longer sequences, stray bytes) is copied as it is.
        if ((b & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            const char32_t c = (char32_t{b & 0x1Fu} << 6) | (s[i + 1] & 0x3Fu);
            if (const char* plain = PlainOf(c)) {
                out += plain;
            } else {
                out.append(text.substr(i, 2));
            }
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(b));
        ++i;
    }
}

}  // namespace

std::string FoldForFilter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendFolded(text, out);
    return out;
}

std::vector<std::string> FilterWords(std::string_view text) {
    std::vector<std::string> words;
    const std::string folded = FoldForFilter(text);
    size_t i = 0;
    auto separates = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
    while (i < folded.size()) {
        while (i < folded.size() && separates(static_cast<unsigned char>(folded[i]))) {
            ++i;
        }
        size_t end = i;
        while (end < folded.size() && !separates(static_cast<unsigned char>(folded[end]))) {
            ++end;
        }
        if (end > i) {
            words.push_back(folded.substr(i, end - i));
        }
        i = end;
    }
    return words;
}

void TRowTextIndex::Clear() {
    FText.clear();
    FEnds.clear();
}

void TRowTextIndex::Add(const TGridRow& row, int cols) {
    for (int c = 0; c < cols; ++c) {
        AppendFolded(row.Cell(c), FText);
        FText.push_back(kCellEnd);
    }
    FEnds.push_back(static_cast<uint32_t>(FText.size()));
}

void TRowTextIndex::Match(std::span<const std::string> words, std::vector<char>& matches) const {
    matches.assign(FEnds.size(), words.empty() ? 1 : 0);
    if (words.empty() || FEnds.empty()) {
        return;
    }
    // The longest word is looked for through the whole text at once (few places hold it); the
    // rows it is found in are then checked for the other words.
    const auto scan =
        std::max_element(words.begin(), words.end(),
                         [](const auto& a, const auto& b) { return a.size() < b.size(); });
    const char* text = FText.data();
    const size_t size = FText.size();
    size_t at = 0;
    size_t row = 0;
    while (at < size) {
        const char* hit = FindBytes(text + at, size - at, *scan);
        if (hit == nullptr) {
            break;
        }
        const auto pos = static_cast<size_t>(hit - text);
        row = static_cast<size_t>(std::upper_bound(FEnds.begin() + static_cast<ptrdiff_t>(row),
                                                   FEnds.end(), static_cast<uint32_t>(pos)) -
                                  FEnds.begin());
        const size_t begin = row == 0 ? 0 : FEnds[row - 1];
        const std::string_view rowText(text + begin, FEnds[row] - begin);
        matches[row] = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
            return &w == &*scan || rowText.find(w) != std::string_view::npos;
        });
        at = FEnds[row];
        ++row;
    }
}

void TRowFilter::Load(const TGridModel& model, int first, int count) {
    FFirst = first;
    FRowCountAtLoad = model.RowCount();
    FIndex.Clear();
    FOrder.clear();
    count = std::clamp(count, 0, model.RowCount() - first);
    for (int i = 0; i < count; ++i) {
        FIndex.Add(model.Row(first + i), model.ColCount());
        FOrder.push_back(i);
    }
    FShown = FOrder;
    FHeld.clear();
    FHeld.resize(FOrder.size());
    FSortPending = false;
}

void TRowFilter::RowsSorted(std::span<const int32_t> order) {
    std::vector<int32_t> shown;
    shown.reserve(FShown.size());
    for (const int32_t place : order) {
        if (static_cast<size_t>(place) < FShown.size()) {
            shown.push_back(FShown[static_cast<size_t>(place)]);
        }
    }
    FShown.swap(shown);
    if (!Hiding()) {
        FOrder = FShown;
        FSortPending = false;
        return;
    }
    // The rows shown take the sort's order; the hidden ones follow in theirs until a sort of
    // every row.
    std::vector<char> shownNow(FOrder.size(), 0);
    for (const int32_t id : FShown) {
        shownNow[static_cast<size_t>(id)] = 1;
    }
    std::vector<int32_t> all = FShown;
    for (const int32_t id : FOrder) {
        if (!shownNow[static_cast<size_t>(id)]) {
            all.push_back(id);
        }
    }
    FOrder.swap(all);
    FSortPending = true;
}

std::vector<TGridRow> TRowFilter::Select(TGridModel& model, std::string_view text) {
    std::vector<TGridRow> taken = model.TakeRows(FFirst);
    // Past the rows shown the model held only empty rows.
    for (size_t i = 0; i < FShown.size() && i < taken.size(); ++i) {
        FHeld[static_cast<size_t>(FShown[i])] = std::move(taken[i]);
    }
    const std::vector<std::string> words = FilterWords(text);
    FIndex.Match(words, FMatches);
    FShown.clear();
    std::vector<TGridRow> shown;
    for (const int32_t id : FOrder) {
        if (FMatches[static_cast<size_t>(id)]) {
            FShown.push_back(id);
            shown.push_back(std::move(FHeld[static_cast<size_t>(id)]));
        }
    }
    return shown;
}

int TRowFilter::RowCountFor(const std::vector<TGridRow>& shown) const {
    if (!Hiding()) {
        return std::max(FRowCountAtLoad, FFirst + static_cast<int>(shown.size()));
    }
    // No row shown still leaves an empty one under the headings.
    return FFirst + std::max<int>(1, static_cast<int>(shown.size()));
}

}  // namespace kestrine
