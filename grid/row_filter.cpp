#include "grid/row_filter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grid/short_copy.h"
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

// Folds text[0, size) where it lies, as AppendFolded folds it; a folded text is never longer,
// so the result is written from the start over what has been read. Returns its size.
size_t FoldInPlace(char* text, size_t size) {
    auto* s = reinterpret_cast<unsigned char*>(text);
    size_t in = 0;
    size_t out = 0;
    while (in < size) {
#if defined(__SSE2__)
        // Sixteen letters of ASCII at a time: A to Z lowered, the rest as they are.
        if (in + 16 <= size) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + in));
            if (_mm_movemask_epi8(bytes) == 0) {
                const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s + out),
                                 _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
                in += 16;
                out += 16;
                continue;
            }
        }
#endif
        const unsigned char b = s[in];
        if (b < 0x80) {
            s[out++] = b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
            ++in;
            continue;
        }
        if ((b & 0xE0) == 0xC0 && in + 1 < size && (s[in + 1] & 0xC0) == 0x80) {
            const char32_t c = (char32_t{b & 0x1Fu} << 6) | (s[in + 1] & 0x3Fu);
            const unsigned char second = s[in + 1];
            in += 2;
            if (const char* plain = PlainOf(c)) {
                for (; *plain != '\0'; ++plain) {
                    s[out++] = static_cast<unsigned char>(*plain);
                }
            } else {
                s[out++] = b;
                s[out++] = second;
            }
            continue;
        }
        s[out++] = b;
        ++in;
    }
    return out;
}

}  // namespace

std::string FoldForFilter(std::string_view text) {
    std::string out(text);
    out.resize(FoldInPlace(out.data(), out.size()));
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

void TRowTextIndex::Reserve(size_t rows, size_t bytes) {
    FEnds.reserve(rows);
    FText.reserve(bytes);
}

void TRowTextIndex::Add(const TGridRow& row, int cols) {
    // The cells copied side by side, then folded where they lie in one pass. A row's text size
    // is its cells' bytes; columns past its stored cells are empty.
    const size_t start = FText.size();
    const size_t bytes = row.TextSize() + static_cast<size_t>(cols);
    FText.resize(start + bytes);
    char* out = FText.data() + start;
    for (int c = 0; c < cols; ++c) {
        const std::string_view cell = row.Cell(c);
        CopyShort(out, cell.data(), cell.size());
        out += cell.size();
        *out++ = kCellEnd;
    }
    const auto copied = static_cast<size_t>(out - (FText.data() + start));
    FText.resize(start + FoldInPlace(FText.data() + start, copied));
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
    FIndexed = false;
    count = std::clamp(count, 0, model.RowCount() - first);
    FOrder.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        FOrder[static_cast<size_t>(i)] = i;
    }
    FShown = FOrder;
    FHeld.clear();
    FHeld.resize(FOrder.size());
    FSortPending = false;
}

const TRowTextIndex& TRowFilter::Index(const TGridModel& model) {
    if (FIndexed) {
        return FIndex;
    }
    // Folded when the filter is first used, not at every load: until then no row is hidden, so
    // the model holds every row, the one of id FShown[i] at place FFirst + i.
    std::vector<int32_t> placeOf(FShown.size());
    for (size_t i = 0; i < FShown.size(); ++i) {
        placeOf[static_cast<size_t>(FShown[i])] = static_cast<int32_t>(i);
    }
    const TGridRow none;
    size_t bytes = 0;
    for (const int32_t place : placeOf) {
        const int r = FFirst + place;
        bytes += (r < model.RowCount() ? model.Row(r).TextSize() : 0) +
                 static_cast<size_t>(model.ColCount());
    }
    FIndex.Clear();
    FIndex.Reserve(placeOf.size(), bytes);
    for (const int32_t place : placeOf) {
        const int r = FFirst + place;
        FIndex.Add(r < model.RowCount() ? model.Row(r) : none, model.ColCount());
    }
    FIndexed = true;
    return FIndex;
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
    Index(model);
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
